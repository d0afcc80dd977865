// The loops driven by a condition: while and for. The condition is an
// expression evaluated before each iteration.
#include "commands/loop.h"
#include "core/core.h"
#include "commands/commands.h"
#include "expr/expr.h"

int Qel_WhileCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 3) return QelWrongArgs(interp, argv[0], " test command");
    RepeatedCondition test(interp, argv[1]);
    RepeatedScript body(interp, argv[2]);
    for (;;) {
        int holds;
        int code = test.test(&holds);
        if (code != QEL_OK) return code;
        if (!holds) break;
        if (QelLimitLoopTurn(interp) != QEL_OK) return QEL_ERROR;
        code = body.eval();
        LoopStep step = QelLoopStep(interp, code, "while");
        if (step == LoopStep::Finish) break;
        if (step == LoopStep::Return) return code;
    }
    Qel_ResetResult(interp);
    return QEL_OK;
}

int Qel_ForCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 5) return QelWrongArgs(interp, argv[0], " start test next command");
    int code = Qel_Eval(interp, argv[1]);
    if (code != QEL_OK) {
        if (code == QEL_ERROR) Qel_AddErrorInfo(interp, "\n    (\"for\" initial command)");
        return code;
    }
    RepeatedCondition test(interp, argv[2]);
    RepeatedScript next(interp, argv[3]), body(interp, argv[4]);
    for (;;) {
        int holds;
        code = test.test(&holds);
        if (code != QEL_OK) return code;
        if (!holds) break;
        if (QelLimitLoopTurn(interp) != QEL_OK) return QEL_ERROR;
        code = body.eval();
        LoopStep step = QelLoopStep(interp, code, "for");
        if (step == LoopStep::Finish) break;
        if (step == LoopStep::Return) return code;
        // A break in the next script ends the loop; any other code, continue
        // included, is returned.
        code = next.eval();
        if (code == QEL_BREAK) break;
        if (code != QEL_OK) {
            if (code == QEL_ERROR) Qel_AddErrorInfo(interp, "\n    (\"for\" loop-end command)");
            return code;
        }
    }
    Qel_ResetResult(interp);
    return QEL_OK;
}
