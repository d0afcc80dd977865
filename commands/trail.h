// The errorInfo lines that commands running scripts add when a script fails,
// each naming the line of the failing command within that script.
#pragma once

#include "core/completion.h"

// Appends "\n    (\"PATTERN\" arm line N)", the pattern cut to 50 characters
// (switch, case).
void QelAddArmLine(Qel_Interp *interp, const char *pattern);
