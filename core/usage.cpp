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

int QelBadOption(Qel_Interp *interp, const char *word, const char *const *names, size_t count) {
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "bad option \"", word, "\": should be ", nullptr);
    for (size_t i = 0; i < count; i++) {
        const char *separator = i == 0 ? "" : count == 2 ? " or " : i + 1 == count ? ", or " : ", ";
        Qel_AppendResult(interp, separator, names[i], nullptr);
    }
    return QEL_ERROR;
}
