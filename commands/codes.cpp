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

int Qel_ErrorCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 2 || argc > 4) {
        return QelWrongArgs(interp, argv[0], " message ?errorInfo? ?errorCode?");
    }
    Interp *ip = QelAsInterp(interp);
    // The given trail stands in for the evaluator's "while executing" line.
    if (argc >= 3 && argv[2][0] != '\0') {
        Qel_AddErrorInfo(interp, argv[2]);
        ip->stateFlags |= QEL_ERROR_LOGGED;
    }
    if (argc == 4) {
        Qel_SetVar(interp, "errorCode", argv[3], QEL_VAR_GLOBAL);
        ip->stateFlags |= QEL_ERROR_CODE_SET;
    }
    Qel_SetResult(interp, const_cast<char *>(argv[1]), QEL_RESULT_VOLATILE);
    return QEL_ERROR;
}

QEL_VALUE_COMMAND(Qel_CatchCmd) {
    if (objc != 2 && objc != 3) {
        return QelWrongArgs(interp, QelValueText(objv[0]), " command ?varName?");
    }
    int code = QelEvalValue(interp, objv[1]);
    return QelCatchResult(interp, objc == 3 ? QelValueText(objv[2]) : nullptr, code);
}
