// Calls from one interpreter into another: the move of a result and its error
// information back to the caller, and the bound on how deep such calls may nest.
#pragma once

#include "core/core.h"

// Moves the result of `from` into `to`: a dynamic result is taken over, any other
// is copied, and `from` is left empty. For QEL_ERROR, `to` first gets the error
// information of `from`: its errorInfo (holding at least the message) and errorCode.
void QelTransferResult(Interp *from, int code, Interp *to);

// Marks one call from `caller` into another interpreter for as long as it lives.
// Every interpreter bounds its own evaluation depth, but calls that hop between
// interpreters would each start a fresh count; the levels running below every hop
// on the stack are therefore added up and held to the caller's limit, so chains of
// slaves and aliases end in a clean error instead of exhausting the C stack.
class InterpCrossing {
public:
    InterpCrossing(Interp *caller, Interp *target);
    ~InterpCrossing();
    InterpCrossing(const InterpCrossing &) = delete;
    InterpCrossing &operator=(const InterpCrossing &) = delete;
    // False when the call would nest too deep; the caller then has the message.
    bool allowed() const { return allowed_; }

private:
    InterpCrossing *outer_; // the crossing that was innermost before this one
    Interp *target_;        // where this crossing leads
    int entryLevel_;        // target's nesting level when the crossing began
    int levelsBelow_ = 0;   // evaluation levels on the stack below this crossing
    bool allowed_ = true;
    bool pushed_ = false;   // this crossing is on the chain (calls between two interpreters)
};
