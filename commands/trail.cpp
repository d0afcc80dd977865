// Formats the errorInfo lines of commands whose scripts fail.
#include "commands/trail.h"

#include <cstdio>

void QelAddArmLine(Qel_Interp *interp, const char *pattern) {
    // The longest line takes 81 bytes: 50 of pattern, 11 of number, 20 fixed including the NUL.
    char line[100];
    std::snprintf(line, sizeof line, "\n    (\"%.50s\" arm line %d)", pattern,
                  interp->errorLineNumber);
    Qel_AddErrorInfo(interp, line);
}
