// What other folders may use of the regular-expression engine and its commands.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_VALUE_COMMAND(Qel_RegexpCmd);
QEL_VALUE_COMMAND(Qel_RegsubCmd);

// The engine. Failures leave a static message in the engine's single error slot.
QEL_INTERNAL Qel_RegExp *QelRegComp(const char *pattern); // null on a bad pattern
// 1 if re matches in string, else 0; `^` matches only at start (string or an
// earlier point of the same subject).
QEL_INTERNAL int QelRegExec(Qel_RegExp *re, const char *string, const char *start);
QEL_INTERNAL const char *QelRegError(const char *message); // stores message (or null)
QEL_INTERNAL const char *QelGetRegError(void);             // the stored message or null
