// What switch and case share: running the chosen body.
#pragma once

#include "commands/trail.h"
#include "core/core.h"

// Runs the body chosen for `pattern`; its code is returned unchanged, so break
// and continue reach an enclosing loop.
inline int QelRunArm(Qel_Interp *interp, const char *pattern, Value *body) {
    int code = QelEvalValue(interp, body);
    if (code == QEL_ERROR) QelAddArmLine(interp, pattern);
    return code;
}
