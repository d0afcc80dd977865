// Messages every command shares: usage errors in the one form all commands use.
#pragma once

#include "qel.h"

// Leaves "wrong # args: should be \"ARGV0TAIL\"" and returns QEL_ERROR.
int QelWrongArgs(Qel_Interp *interp, const char *argv0, const char *tail);

// Bytes that hold any long in decimal, with its sign and NUL.
constexpr int QEL_INT_TEXT_SIZE = 24;

// Writes `value` in decimal at the end of buffer (QEL_INT_TEXT_SIZE bytes) and
// returns where the text starts. Integer results are on the hot path of expr, incr
// and their like, where printf's format machinery would cost more than the rest.
const char *QelFormatInt(long value, char *buffer);

// Sets the result to `value` in decimal.
void QelSetIntResult(Qel_Interp *interp, long value);
