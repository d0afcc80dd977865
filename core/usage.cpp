#include "core/usage.h"

#include "core/interp.h"

int QelWrongArgs(Qel_Interp *interp, const char *argv0, const char *tail) {
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "wrong # args: should be \"", argv0, tail, "\"", nullptr);
    return QEL_ERROR;
}

const char *QelFormatInt(long value, char *buffer) {
    char *p = buffer + QEL_INT_TEXT_SIZE;
    *--p = '\0';
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value)
                                        : static_cast<unsigned long>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return p;
}

void QelSetIntResult(Qel_Interp *interp, long value) {
    // Formatted straight into the inline result: copying the digits from another
    // buffer would read them back before the stores have settled.
    Interp *ip = asInterp(interp);
    Qel_SetResult(interp, nullptr, QEL_RESULT_STATIC);
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value)
                                        : static_cast<unsigned long>(value);
    int length = value < 0 ? 2 : 1;
    for (unsigned long rest = magnitude / 10; rest != 0; rest /= 10) length++;
    char *p = ip->resultBuffer + length;
    *p = '\0';
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
}
