// What every loop command does with the code of its body: ok and continue go on,
// break ends the loop normally, an error gains the body's errorInfo line, and
// every other code leaves the loop to be returned.
#pragma once

#include "commands/trail.h"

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
