#include "core/completion.h"

#include "core/interp.h"
#include "core/usage.h"
#include "core/value.h"

#include <cstdio>

void QelAddBodyLine(Qel_Interp *interp, const char *name) {
    char line[80];
    std::snprintf(line, sizeof line, "\n    (\"%.20s\" body line %d)", name,
                  interp->errorLineNumber);
    Qel_AddErrorInfo(interp, line);
}

// The result is stored as the value it is, shared.
int QelCatchResult(Qel_Interp *interp, const char *varName, int code) {
    if (varName && !QelAsInterp(interp)->variables.setValue(interp, varName, nullptr,
                                                          QelGetResultValue(interp),
                                                          QEL_VAR_SPLIT_NAME)) {
        Qel_ResetResult(interp);
        Qel_SetResult(interp, const_cast<char *>("couldn't save command result in variable"),
                      QEL_RESULT_STATIC);
        return QEL_ERROR;
    }
    Qel_ResetResult(interp);
    QelSetIntResult(interp, code);
    return QEL_OK;
}
