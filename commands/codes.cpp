// The commands that raise completion codes and turn them back into values:
// break, continue, error and catch.
#include "core/completion.h"
#include "core/core.h"
#include "commands/commands.h"

QEL_VALUE_COMMAND(Qel_BreakCmd) {
    if (objc != 1) return QelWrongArgs(interp, QelValueText(objv[0]), "");
    return QEL_BREAK;
}

QEL_VALUE_COMMAND(Qel_ContinueCmd) {
    if (objc != 1) return QelWrongArgs(interp, QelValueText(objv[0]), "");
    return QEL_CONTINUE;
}

// The message is the result as the value it is, NULs and all.
QEL_VALUE_COMMAND(Qel_ErrorCmd) {
    if (objc < 2 || objc > 4) {
        return QelWrongArgs(interp, QelValueText(objv[0]), " message ?errorInfo? ?errorCode?");
    }
    Interp *ip = QelAsInterp(interp);
    // The given trail stands in for the evaluator's "while executing" line.
    if (objc >= 3 && QelValueLength(objv[2]) != 0) {
        QelAddErrorInfoBytes(ip, QelValueText(objv[2]), QelValueLength(objv[2]));
        ip->stateFlags |= QEL_ERROR_LOGGED;
    }
    if (objc == 4) {
        ip->variables.setValue(interp, "errorCode", nullptr, objv[3], QEL_VAR_GLOBAL);
        ip->stateFlags |= QEL_ERROR_CODE_SET;
    }
    QelSetResultValue(interp, objv[1]);
    return QEL_ERROR;
}

QEL_VALUE_COMMAND(Qel_CatchCmd) {
    if (objc != 2 && objc != 3) {
        return QelWrongArgs(interp, QelValueText(objv[0]), " command ?varName?");
    }
    int code = QelEvalValue(interp, objv[1]);
    return QelCatchResult(interp, objc == 3 ? QelValueText(objv[2]) : nullptr, code);
}
