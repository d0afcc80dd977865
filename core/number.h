// Integer reading shared by the number conversions and the expression evaluator.
// Integers are 32 bits on every host, so this reads them the way a 32-bit
// strtoul does instead of trusting the host's, whose unsigned long may be wider.
#pragma once

#include <cstdint>

// Reads an unsigned number in base 10, 8 or 16, or in base 0 (a "0x" or "0X"
// prefix means hexadecimal, a leading "0" octal, anything else decimal). Leading
// white space and one sign are accepted; "-" negates modulo 2^32. Returns the
// position after the last digit, or `text` itself when there is no digit; sets
// *overflowOut when the magnitude exceeds 4294967295 (the value is then
// 4294967295).
const char *QelParseUnsigned32(const char *text, int base, uint32_t *valueOut, bool *overflowOut);

// Reads a canonical short decimal: an optional "-", then "0" alone or one to nine
// digits not starting with 0, then the end of the text. Every integer rule reads
// such a text the same way and none of them can overflow on it, so callers try
// this first and take their general path only when it returns false.
inline bool QelParseShortDecimal(const char *text, int32_t *valueOut) {
    const char *p = text;
    bool negate = *p == '-';
    p += negate;
    uint32_t value = uint32_t(static_cast<unsigned char>(*p)) - '0';
    if (value > 9) return false;
    if (value == 0) {
        if (p[1] != '\0') return false;
        *valueOut = 0;
        return true;
    }
    for (int n = 1;; n++) {
        uint32_t digit = uint32_t(static_cast<unsigned char>(p[n])) - '0';
        if (digit > 9) {
            if (p[n] != '\0') return false;
            break;
        }
        if (n == 9) return false;
        value = value * 10 + digit;
    }
    *valueOut = static_cast<int32_t>(negate ? 0u - value : value);
    return true;
}
