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
const char *ParseUnsigned32(const char *text, int base, uint32_t *valueOut, bool *overflowOut);
