// Operand classification: integers first (32 bits, base from the prefix), then
// reals, then strings. Trailing characters, even white space, make a string.
#include "expr/operand.h"

#include "core/core.h"
#include "expr/expr.h"

#include <cerrno>
#include <cstdlib>

bool QelLooksLikeInteger(const char *text) {
    const char *p = text;
    while (QelIsSpace(*p)) p++;
    if (*p == '+' || *p == '-') p++;
    if (!QelIsDigit(*p)) return false;
    while (QelIsDigit(*p)) p++;
    return *p != '.' && *p != 'e' && *p != 'E';
}

bool QelClassifyOtherText(const char *text, Operand *out, ReadingError *error) {
    if (*text != '\0' && QelLooksLikeInteger(text)) {
        const char *p = text;
        while (QelIsSpace(*p)) p++;
        bool negate = *p == '-';
        if (*p == '+' || *p == '-') p++;
        uint32_t value;
        bool overflow;
        const char *end = QelParseUnsigned32(p, 0, &value, &overflow);
        if (*end == '\0') {
            if (overflow) {
                error->reading = Reading::IntegerTooLarge;
                return false;
            }
            out->kind = OperandKind::Int;
            out->i = static_cast<int32_t>(negate ? 0u - value : value);
            return true;
        }
    }
    if (*text != '\0') {
        errno = 0;
        char *end;
        double value = std::strtod(text, &end);
        if (end != text && *end == '\0') {
            if (errno != 0) {
                *error = ReadingError{Reading::FloatRange, errno, value};
                return false;
            }
            out->kind = OperandKind::Double;
            out->d = value;
            return true;
        }
    }
    out->kind = OperandKind::String;
    out->s = text;
    return true;
}

int QelIntegerTooLarge(Qel_Interp *interp) {
    const char *message = "integer value too large to represent";
    Qel_SetResult(interp, const_cast<char *>(message), QEL_RESULT_STATIC);
    Qel_SetErrorCode(interp, "ARITH", "IOVERFLOW", message, nullptr);
    return QEL_ERROR;
}

int QelReadingError(Qel_Interp *interp, const ReadingError &error) {
    if (error.reading == Reading::IntegerTooLarge) return QelIntegerTooLarge(interp);
    errno = error.errnoValue;
    QelExprFloatError(interp, error.floatValue);
    return QEL_ERROR;
}
