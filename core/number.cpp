// Conversions between strings and numbers: integers, reals and booleans as the
// commands read them, and reals printed under the interpreter's "qel_precision",
// which a variable trace keeps in step with the interpreter's print format.
#include "core/number.h"

#include "core/chars.h"
#include "core/interp.h"
#include "core/core.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Matches the six digits that printf's plain "%g" uses, so QelResetPrintPrecision can store this
// number beside that format and the two agree.
constexpr int DEFAULT_PRECISION = 6;
constexpr int MAX_PRECISION = 17;
// The longest form is a sign, 17 digits with a point, and an exponent such as "e-308": 1 + 18 + 5
// = 24 characters.
constexpr size_t PRINT_SPACE = 25; // longest output at precision 17, plus the NUL
const char *const integerTooLarge = "integer value too large to represent";

// The 36 for anything that is no digit, the NUL included, is not below any base in use, so a
// caller's digit loop stops there without a separate end test.
int DigitValue(char c) {
    if (QelIsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 36;
}

// Returns QEL_ERROR so that callers can report and return in one statement; with a null interp the
// failure is silent.
int Expected(Qel_Interp *interp, const char *what, const char *text) {
    if (interp) Qel_AppendResult(interp, "expected ", what, " but got \"", text, "\"", nullptr);
    return QEL_ERROR;
}

bool OnlySpaceLeft(const char *p) {
    while (QelIsSpace(*p)) p++;
    return *p == '\0';
}

// The copy is a prefix of word, and is not longer than it.
bool IsPrefix(const char *copy, size_t length, const char *word) {
    return length <= std::strlen(word) && std::strncmp(copy, word, length) == 0;
}

// A precision is the whole text read as a decimal number from 1 to 17.
bool ParsePrecision(const char *text, int *precisionOut) {
    uint32_t value;
    bool overflow;
    const char *end = QelParseUnsigned32(text, 10, &value, &overflow);
    // An empty text passes the *end test, since nothing follows it, and is refused by its value of
    // 0. Trailing white space is refused too.
    if (*end || overflow || value < 1 || value > MAX_PRECISION) return false;
    *precisionOut = int(value);
    return true;
}

} // namespace

const char *QelParseUnsigned32(const char *text, int base, uint32_t *valueOut, bool *overflowOut) {
    const char *p = text;
    while (QelIsSpace(*p)) p++;
    bool negate = false;
    if (*p == '-' || *p == '+') negate = *p++ == '-';
    // The prefix counts only when a hex digit follows it. In base 0, "0x" alone is therefore read
    // as the octal number 0, ending at the "x".
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = *p == '0' ? 8 : 10;
    }
    const char *digits = p;
    uint64_t value = 0;
    bool overflow = false;
    for (int digit; (digit = DigitValue(*p)) < base; p++) {
        value = value * uint64_t(base) + uint64_t(digit);
        if (value > UINT32_MAX) {
            overflow = true;
            value = UINT32_MAX; // saturated, and kept below 2^36 while digits go on
        }
    }
    *overflowOut = overflow;
    // Returning text rather than p gives back the skipped white space and sign, so callers detect
    // "no number" by comparing pointers.
    if (p == digits) {
        *valueOut = 0;
        return text;
    }
    *valueOut = overflow ? UINT32_MAX : negate ? 0u - uint32_t(value) : uint32_t(value);
    return p;
}

extern "C" {

int Qel_GetInt(Qel_Interp *interp, const char *text, int *intOut) {
    int32_t shortValue;
    // Texts such as "007", "+5" or " 5" are no short decimals and take the general path below,
    // where "007" is read as octal.
    if (QelParseShortDecimal(text, &shortValue)) {
        *intOut = shortValue;
        return QEL_OK;
    }
    const char *p = text;
    while (QelIsSpace(*p)) p++;
    bool negate = false;
    if (*p == '-' || *p == '+') negate = *p++ == '-';
    uint32_t value;
    bool overflow;
    const char *end = QelParseUnsigned32(p, 0, &value, &overflow);
    if (end == p) return Expected(interp, "integer", text);
    // Tested before the trailing text, so "99999999999x" is reported as too large, not as a
    // malformed integer.
    if (overflow) {
        if (interp) {
            Qel_SetResult(interp, const_cast<char *>(integerTooLarge), QEL_RESULT_STATIC);
            Qel_SetErrorCode(interp, "ARITH", "IOVERFLOW", integerTooLarge, nullptr);
        }
        return QEL_ERROR;
    }
    // Also catches "08": the octal reading stops at the "8", which is not white space.
    if (!OnlySpaceLeft(end)) return Expected(interp, "integer", text);
    *intOut = int32_t(negate ? 0u - value : value); // magnitudes past 2^31 wrap
    return QEL_OK;
}

int Qel_GetDouble(Qel_Interp *interp, const char *text, double *doubleOut) {
    // strtod sets errno on a range error but never clears it, so a stale value would look like a
    // failure of this call.
    errno = 0;
    char *end;
    double value = std::strtod(text, &end);
    if (end == text) return Expected(interp, "floating-point number", text);
    if (errno != 0) {
        if (interp) QelExprFloatError(interp, value);
        return QEL_ERROR;
    }
    if (!OnlySpaceLeft(end)) return Expected(interp, "floating-point number", text);
    *doubleOut = value;
    return QEL_OK;
}

int Qel_GetBoolean(Qel_Interp *interp, const char *text, int *boolOut) {
    // No boolean word is longer than 5 characters, so 9 are enough to tell.
    char copy[10];
    size_t length = 0;
    // Cutting off a longer text is harmless: nine characters already exceed every word, so
    // IsPrefix refuses them.
    for (; length < 9 && text[length]; length++) {
        char c = text[length];
        copy[length] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    copy[length] = '\0';
    int value = -1;
    if (std::strcmp(copy, "0") == 0) {
        value = 0;
    } else if (std::strcmp(copy, "1") == 0) {
        value = 1;
    } else {
        // An empty text has a NUL here, matches no case and leaves value at -1. Without this
        // dispatch IsPrefix would accept it, as zero characters begin any word.
        switch (copy[0]) {
        case 'y': if (IsPrefix(copy, length, "yes")) value = 1; break;
        case 'n': if (IsPrefix(copy, length, "no")) value = 0; break;
        case 't': if (IsPrefix(copy, length, "true")) value = 1; break;
        case 'f': if (IsPrefix(copy, length, "false")) value = 0; break;
        case 'o':
            if (length < 2) break; // "o" could be either
            if (IsPrefix(copy, length, "on")) value = 1;
            else if (IsPrefix(copy, length, "off")) value = 0;
            break;
        }
    }
    if (value < 0) return Expected(interp, "boolean value", text);
    *boolOut = value;
    return QEL_OK;
}

// The caller's buffer must hold PRINT_SPACE bytes.
void Qel_PrintDouble(Qel_Interp *interp, double value, char *buffer) {
    std::snprintf(buffer, PRINT_SPACE, QelAsInterp(interp)->doubleFormat, value);
    // A real never prints as an integer: exponents, "inf" and "nan" have letters.
    for (const char *p = buffer; *p; p++)
        if (*p == '.' || QelIsAlpha(*p)) return;
    // Reached only by plain digits with perhaps a sign, at most 18 characters, so the suffix fits:
    // 5 becomes "5.0", while "1e+20" returned above.
    std::strcat(buffer, ".0");
}

// A refused text leaves both the format and the precision as they were; "12" stores "%.12g" and
// 12.
bool QelSetPrintPrecision(Qel_Interp *interp, const char *text) {
    Interp *ip = QelAsInterp(interp);
    int precision;
    if (!ParsePrecision(text, &precision)) return false;
    std::snprintf(ip->doubleFormat, sizeof ip->doubleFormat, "%%.%dg", precision);
    ip->doublePrecision = precision;
    return true;
}

void QelResetPrintPrecision(Qel_Interp *interp) {
    Interp *ip = QelAsInterp(interp);
    std::strcpy(ip->doubleFormat, "%g");
    ip->doublePrecision = DEFAULT_PRECISION;
}

} // extern "C"
