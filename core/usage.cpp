#include "core/usage.h"

#include "core/interp.h"

#include <cstring>

int QelWrongArgs(Qel_Interp *interp, const char *argv0, const char *tail) {
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "wrong # args: should be \"", argv0, tail, "\"", nullptr);
    return QEL_ERROR;
}

namespace {

// Writes value in decimal so that it ends just before `end`; returns its start.
char *writeDecimal(long value, char *end) {
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value)
                                        : static_cast<unsigned long>(value);
    char *p = end;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return p;
}

}  // namespace

const char *QelFormatInt(long value, char *buffer) {
    buffer[QEL_INT_TEXT_SIZE - 1] = '\0';
    return writeDecimal(value, buffer + QEL_INT_TEXT_SIZE - 1);
}

void QelSetIntResult(Qel_Interp *interp, long value) {
    // Formatted straight into the inline result: copying the digits from another
    // buffer would read them back before the stores have settled.
    Interp *ip = asInterp(interp);
    Qel_SetResult(interp, nullptr, QEL_RESULT_STATIC);
    int length = value < 0 ? 2 : 1;
    for (long rest = value / 10; rest != 0; rest /= 10) length++;
    ip->resultBuffer[length] = '\0';
    writeDecimal(value, ip->resultBuffer + length);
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
