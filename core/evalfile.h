// Evaluating a whole script read from somewhere other than a named file.
#pragma once

#include "qel.h"

// Evaluates everything on the standard input channel as one script, as
// Qel_EvalFile does for a file; "-" stands for its name in errorInfo and
// `info script`.
int QelEvalStandardInput(Qel_Interp *interp);
