// Calls from one interpreter into another: the move of a result and its error
// information back to the caller. How deep such calls nest is bounded with all
// other evaluation, by the guard of core/nesting.h.
#pragma once

#include "core/core.h"

// Moves the result of `from` into `to`: a dynamic result is taken over, any other
// is copied, and `from` is left empty. For QEL_ERROR, `to` first gets the error
// information of `from`: its errorInfo (holding at least the message) and errorCode.
void QelTransferResult(Interp *from, int code, Interp *to);
