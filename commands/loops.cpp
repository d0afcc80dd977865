// The loops driven by a condition: while and for. The condition is an
// expression evaluated before each iteration.
#include "commands/loop.h"
#include "core/core.h"
#include "commands/commands.h"

// Both loops repeat one cycle: test the condition, count the turn with QelLimitLoopTurn, evaluate
// the body, and let QelLoopStep decide from its code whether to go on, finish or return. A false
// condition or a break ends the loop with an empty result and QEL_OK, so no result of the body is
// left behind.
QEL_VALUE_COMMAND(Qel_WhileCmd) {
    if (objc != 3) return QelWrongArgs(interp, QelValueText(objv[0]), " test command");
    ScriptWord body(interp, objv[2]);
    for (;;) {
        int holds;
        int code = QelTestCondition(interp, objv[1], &holds);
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

QEL_VALUE_COMMAND(Qel_ForCmd) {
    if (objc != 5) return QelWrongArgs(interp, QelValueText(objv[0]), " start test next command");
    int code = QelEvalValue(interp, objv[1]);
    if (code != QEL_OK) {
        // Only an error gains the errorInfo line. A break or continue here is returned as it is,
        // since the loop has not begun.
        if (code == QEL_ERROR) Qel_AddErrorInfo(interp, "\n    (\"for\" initial command)");
        return code;
    }
    ScriptWord next(interp, objv[3]), body(interp, objv[4]);
    for (;;) {
        int holds;
        code = QelTestCondition(interp, objv[2], &holds);
        if (code != QEL_OK) return code;
        if (!holds) break;
        // Counted only once the condition holds, so a loop that never starts takes no turn.
        if (QelLimitLoopTurn(interp) != QEL_OK) return QEL_ERROR;
        code = body.eval();
        // A continue in the body gives Next, so the next script still runs before the condition is
        // tested again.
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
