// Character classes of the parser and backslash sequences: the two lexical tables
// that the script parser, the list parser and the expression parser share.
#include "qel.h"
#include "core/core.h"

namespace {

// Sorts characters into parser classes and decodes backslash sequences. classOf fills kTypeTable
// during compilation, and qelTypeTable exposes the same entries under C linkage; Qel_Backslash
// works separately, using hexValue for its hex digits.
constexpr int classOf(int c) {
    switch (c) {
    case ' ': case '\t': case '\v': case '\f': case '\r':
        return QEL_CHAR_SPACE;
    case '\0': case '\n': case ';': case ']':
        return QEL_CHAR_COMMAND_END;
    case '"': return QEL_CHAR_QUOTE;
    case '[': return QEL_CHAR_OPEN_BRACKET;
    case '{': return QEL_CHAR_OPEN_BRACE;
    case '}': return QEL_CHAR_CLOSE_BRACE;
    case '\\': return QEL_CHAR_BACKSLASH;
    case '$': return QEL_CHAR_DOLLAR;
    default: return QEL_CHAR_NORMAL;
    }
}

// Index i holds the class of the character whose signed value is i - 128.
struct TypeTable {
    char entries[256];
    constexpr TypeTable() : entries() {
        // Characters with negative values get class 0 without consulting classOf; NUL is at index
        // 128 and 'a' (97) at 225.
        for (int i = 0; i < 256; i++) entries[i] = static_cast<char>(i < 128 ? 0 : classOf(i - 128));
    }
};

constexpr TypeTable kTypeTable;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Every initializer is a constant expression, so the table is filled before any dynamic
// initialization can read it.
extern "C" const char qelTypeTable[256] = {
#define Q(i) kTypeTable.entries[i]
#define Q8(i) Q(i), Q(i + 1), Q(i + 2), Q(i + 3), Q(i + 4), Q(i + 5), Q(i + 6), Q(i + 7)
#define Q64(i) Q8(i), Q8(i + 8), Q8(i + 16), Q8(i + 24), Q8(i + 32), Q8(i + 40), Q8(i + 48), Q8(i + 56)
    Q64(0), Q64(64), Q64(128), Q64(192)
#undef Q64
#undef Q8
#undef Q
};

// text points at the backslash, and the count includes it, hence the start at 2. countOut may be
// null.
char Qel_Backslash(const char *text, int *countOut) {
    const char *p = text + 1;
    int count = 2;
    unsigned long value;
    switch (*p) {
    case 'a': value = 0x07; break;
    case 'b': value = 0x08; break;
    case 'f': value = 0x0c; break;
    case 'n': value = '\n'; break;
    case 'r': value = '\r'; break;
    case 't': value = '\t'; break;
    case 'v': value = 0x0b; break;
    case 'x': {
        if (hexValue(p[1]) < 0) {
            value = 'x';
            break;
        }
        // The whole run of hex digits belongs to the sequence; the number saturates.
        value = 0;
        for (p++; hexValue(*p) >= 0; p++, count++) {
            // Once saturated, the value stays at all ones, so an overlong run yields byte 0xff.
            value = value > (~0UL >> 4) ? ~0UL : value * 16 + hexValue(*p);
        }
        break;
    }
    // Backslash, newline and the blanks after it collapse into one space: with two tabs following,
    // the count is 4.
    case '\n':
        value = ' ';
        for (p++; *p == ' ' || *p == '\t'; p++) count++;
        break;
    case '\0':
        value = '\\';
        // Counting only the backslash keeps the caller from stepping past the terminating NUL.
        count = 1;
        break;
    default:
        if (*p >= '0' && *p <= '9') {
            value = *p - '0';
            // Takes at most three digits: \101 gives 1, 8, then 65, with count 4.
            for (int digits = 1; digits < 3 && p[1] >= '0' && p[1] <= '9'; digits++) {
                p++;
                value = value * 8 + (*p - '0');
                count++;
            }
        } else {
            value = static_cast<unsigned char>(*p);
        }
    }
    if (countOut) *countOut = count;
    // Only the low byte survives: \x141 gives 0x41, and \400 gives NUL.
    return static_cast<char>(value & 0xff);
}
