// What the loop commands share: testing a condition given as a value, and what
// they do with the code of their body: ok and continue go on, break ends the loop
// normally, an error gains the body's errorInfo line, and every other code leaves
// the loop to be returned.
#pragma once

#include "commands/trail.h"
#include "core/core.h"

enum class LoopStep {
    Next,   // run the next iteration
    Finish, // leave the loop; it ends normally
    Return, // leave the loop and return the body's code
};

inline LoopStep QelLoopStep(Qel_Interp *interp, int code, const char *loopName) {
    if (code == QEL_OK || code == QEL_CONTINUE) return LoopStep::Next;
    if (code == QEL_BREAK) return LoopStep::Finish;
    if (code == QEL_ERROR) QelAddBodyLine(interp, loopName);
    return LoopStep::Return;
}

// Tests a condition as Qel_ExprBoolean on its text; its compiled form is found by
// the value's identity.
inline int QelTestCondition(Qel_Interp *interp, Value *condition, int *holds) {
    Interp *ip = QelAsInterp(interp);
    if (ip->expressions.evaluateBoolean) {
        return ip->expressions.evaluateBoolean(interp, condition, holds);
    }
    return Qel_ExprBoolean(interp, QelValueText(condition), holds);
}
