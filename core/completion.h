// What the control commands and the machine, which runs them in line, share: the
// errorInfo line of a failed body and the result of a catch.
#pragma once

#include "qel.h"

// Appends "\n    (\"NAME\" body line N)" (loops, eval, time).
void QelAddBodyLine(Qel_Interp *interp, const char *name);

// A catch's end: the result of the caught script is stored in the variable
// varName (unless null) and the code becomes the result. QEL_ERROR when the
// variable cannot be written.
int QelCatchResult(Qel_Interp *interp, const char *varName, int code);
