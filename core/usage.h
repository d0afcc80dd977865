// Messages every command shares: usage errors in the one form all commands use.
#pragma once

#include "qel.h"

// Leaves "wrong # args: should be \"ARGV0TAIL\"" and returns QEL_ERROR.
int QelWrongArgs(Qel_Interp *interp, const char *argv0, const char *tail);

// Sets the result to `value` in decimal.
void QelSetIntResult(Qel_Interp *interp, long value);

// True when `word` abbreviates `option`: a prefix of it at least `minimum` (>= 1)
// characters long.
bool QelMatchesOption(const char *word, const char *option, size_t minimum);
