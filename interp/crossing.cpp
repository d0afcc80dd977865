// Calls from one interpreter into another: moving results and error information
// back to the caller.
#include "interp/crossing.h"

#include "core/core.h"
#include "core/value.h"

void QelTransferResult(Interp *from, int code, Interp *to) {
    if (code == QEL_ERROR) {
        LimitExemption exempt; // the error information of a reached limit gets through
        // A command that failed without any trail still leaves its message.
        if (!(from->stateFlags & QEL_ERROR_LOGGED)) Qel_AddErrorInfo(from, "");
        from->stateFlags &= ~QEL_ERROR_LOGGED;
        Qel_ResetResult(to);
        const char *info = Qel_GetVar2(from, "errorInfo", nullptr, QEL_VAR_GLOBAL);
        Qel_AddErrorInfo(to, info ? info : "");
        if (const char *errorCode = Qel_GetVar2(from, "errorCode", nullptr, QEL_VAR_GLOBAL)) {
            Qel_SetVar2(to, "errorCode", nullptr, errorCode, QEL_VAR_GLOBAL);
            to->stateFlags |= QEL_ERROR_CODE_SET;
        }
    }
    if (from->resultValue && from->resultValue->text == from->resultString) {
        // Copied, with all its bytes, so that the caller's memory holds it.
        QelSetResultValue(to, QelNewValue(from->resultString, from->resultValue->length));
    } else if (from->resultOwnership == QEL_RESULT_DYNAMIC) {
        Qel_SetResult(to, from->resultString, QEL_RESULT_DYNAMIC);
        from->resultString = from->resultBuffer;
        from->resultBuffer[0] = '\0';
        from->resultOwnership = QEL_RESULT_STATIC;
    } else {
        Qel_SetResult(to, from->resultString, QEL_RESULT_VOLATILE);
    }
    Qel_ResetResult(from);
}
