// Carrying a `return -code` request out of a procedure or a script: the requested
// code, and for errors the errorCode and errorInfo that `return` was given.
#include "core/interp.h"

int QelUpdateReturnInfo(Qel_Interp *interp) {
    Interp *ip = asInterp(interp);
    int code = ip->returnCode;
    ip->returnCode = QEL_OK;
    if (code == QEL_ERROR) {
        Qel_SetVar2(interp, "errorCode", nullptr,
                    ip->returnErrorCode ? ip->returnErrorCode : "NONE", QEL_VAR_GLOBAL);
        ip->stateFlags |= QEL_ERROR_CODE_SET;
        if (ip->returnErrorInfo) {
            Qel_SetVar2(interp, "errorInfo", nullptr, ip->returnErrorInfo, QEL_VAR_GLOBAL);
            ip->stateFlags |= QEL_ERROR_IN_PROGRESS;
        }
    }
    return code;
}
