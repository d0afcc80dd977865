// uplevel: evaluates a script in the variable frame of a calling level. It never
// creates a frame; it only redirects name resolution while the script runs.
#include "core/core.h"
#include "core/eval.h"
#include "vars/frame.h"
#include "vars/vars.h"

#include <cstdio>
#include <vector>

QEL_VALUE_COMMAND(Qel_UplevelCmd) {
    const char *usage = " ?level? command ?arg ...?";
    if (objc < 2) return QelWrongArgs(interp, QelValueText(objv[0]), usage);
    Interp *ip = QelAsInterp(interp);
    ProcFrame *frame;
    int isLevel = QelGetFrame(interp, QelValueText(objv[1]), &frame);
    if (isLevel < 0) return QEL_ERROR;
    int first = 1 + isLevel;
    if (first >= objc) return QelWrongArgs(interp, QelValueText(objv[0]), usage);

    ProcFrame *saved = ip->varFrame;
    ip->varFrame = frame;
    int code = QelEvalWords(interp, objc - first, objv + first);
    if (code == QEL_ERROR) {
        char trail[60];
        std::snprintf(trail, sizeof trail, "\n    (\"uplevel\" body line %d)",
                      ip->errorLineNumber);
        Qel_AddErrorInfo(interp, trail);
    }
    ip->varFrame = saved;
    return code;
}
