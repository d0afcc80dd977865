// What other folders may use of the regular-expression engine and its commands.
// Patterns and subjects come as C strings or as counted bytes, in which a NUL is
// an ordinary byte to match; a counted subject must have a NUL after its last
// byte (every value's text has).
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_VALUE_COMMAND(Qel_RegexpCmd);
QEL_VALUE_COMMAND(Qel_RegsubCmd);

// The engine. Failures leave a static message in the engine's single error slot.
QEL_INTERNAL Qel_RegExp *QelRegComp(const char *pattern); // null on a bad pattern
QEL_INTERNAL Qel_RegExp *QelRegCompBytes(const char *pattern, size_t length);
// 1 if re matches in string, else 0; `^` matches only at start (string or an
// earlier point of the same subject).
QEL_INTERNAL int QelRegExec(Qel_RegExp *re, const char *string, const char *start);
// The same over the bytes from string up to end; `$` matches only at end.
QEL_INTERNAL int QelRegExecBytes(Qel_RegExp *re, const char *string, const char *end,
                                 const char *start);
QEL_INTERNAL const char *QelRegError(const char *message); // stores message (or null)
QEL_INTERNAL const char *QelGetRegError(void);             // the stored message or null

// Counted forms of Qel_RegExpCompile, Qel_RegExpExec and Qel_RegExpMatch: the
// cache knows a pattern by its bytes and their count.
QEL_INTERNAL Qel_RegExp *QelRegExpCompileBytes(Qel_Interp *interp, const char *pattern,
                                               size_t length);
QEL_INTERNAL int QelRegExpExecBytes(Qel_Interp *interp, Qel_RegExp *re, const char *string,
                                    const char *end, const char *start);
QEL_INTERNAL int QelRegExpMatchBytes(Qel_Interp *interp, const char *string, size_t length,
                                     const char *pattern, size_t patternLength);
