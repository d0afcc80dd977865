#include "core/usage.h"

#include <cstdio>
#include <cstring>

int QelWrongArgs(Qel_Interp *interp, const char *argv0, const char *tail) {
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "wrong # args: should be \"", argv0, tail, "\"", nullptr);
    return QEL_ERROR;
}

void QelSetIntResult(Qel_Interp *interp, long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    Qel_SetResult(interp, text, QEL_RESULT_VOLATILE);
}

bool QelMatchesOption(const char *word, const char *option, size_t minimum) {
    size_t length = std::strlen(word);
    return length >= minimum && std::strncmp(word, option, length) == 0;
}
