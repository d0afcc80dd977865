// Operand classification: integers first (32 bits, base from the prefix), then
// reals, then strings. Trailing characters, even white space, make a string.
#include "expr/operand.h"

#include "core/core.h"
#include "expr/expr.h"

#include <cerrno>
#include <cstdlib>

// Tells integers, reals and strings apart and remembers the answer. QelClassifyOtherText tries
// each reading in turn, and QelClassifyValueText records the outcome in the value's forms, so that
// QelClassifyValue can skip the text next time. A number out of range only fills a ReadingError;
// the interpreter's message is set when QelReadingError is called with it.
bool QelLooksLikeInteger(const char *text) {
    const char *p = text;
    while (QelIsSpace(*p)) p++;
    if (*p == '+' || *p == '-') p++;
    if (!QelIsDigit(*p)) return false;
    while (QelIsDigit(*p)) p++;
    // "12.5" and "1e3" are refused, while "0x1F" passes because the digits stop at the x.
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
        // Overflow counts only when the whole text was consumed; otherwise the text goes on to the
        // real and string readings.
        if (*end == '\0') {
            if (overflow) {
                error->reading = Reading::IntegerTooLarge;
                return false;
            }
            out->kind = OperandKind::Int;
            // Negating as unsigned avoids signed overflow: for -2147483648, 0u - 2147483648 is
            // 2147483648 again, which converts to INT32_MIN. An unsigned 4294967295 becomes -1.
            out->i = static_cast<int32_t>(negate ? 0u - value : value);
            return true;
        }
    }
    if (*text != '\0') {
        errno = 0;
        char *end;
        double value = std::strtod(text, &end);
        if (end != text && *end == '\0') {
            // Checked after the end test, so "1e999" is a range error but "1e999x" is a string.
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
    return true;
}

bool QelClassifyValueText(Value *value, Operand *out, ReadingError *error) {
    const char *text = QelValueText(value);
    if (!QelClassifyBytes(text, value->length, out, error)) return false; // read again: it fails again
    // The empty value is one record shared by every interpreter: it is never marked.
    if (value->length == 0) {
        out->value = value;
        return true;
    }
    switch (out->kind) {
    case OperandKind::Int:
        value->intValue = out->i;
        value->forms |= VALUE_EXPR_READ | VALUE_HAS_INT;
        break;
    case OperandKind::Double:
        if (value->forms & VALUE_HAS_LIST) break; // the list form holds the real's room
        value->doubleValue = out->d; // the text is a real Qel_GetDouble reads alike
        // VALUE_HAS_INT has to go, because QelClassifyValue tests it before falling back to the
        // real.
        value->forms = (value->forms & ~VALUE_HAS_INT) | VALUE_EXPR_READ | VALUE_HAS_DOUBLE;
        break;
    default:
        value->forms |= VALUE_EXPR_READ | VALUE_NOT_NUMBER;
        out->value = value;
        break;
    }
    return true;
}

Value *QelNewStringOperand(const char *text, size_t length) {
    Value *value = QelNewValue(text, length);
    // An empty value stays unmarked, as in QelClassifyValueText.
    if (length != 0) value->forms |= VALUE_EXPR_READ | VALUE_NOT_NUMBER;
    return value;
}

int QelIntegerTooLarge(Qel_Interp *interp) {
    const char *message = "integer value too large to represent";
    Qel_SetResult(interp, const_cast<char *>(message), QEL_RESULT_STATIC);
    Qel_SetErrorCode(interp, "ARITH", "IOVERFLOW", message, nullptr);
    return QEL_ERROR;
}

int QelReadingError(Qel_Interp *interp, const ReadingError &error) {
    if (error.reading == Reading::IntegerTooLarge) return QelIntegerTooLarge(interp);
    // Restores the errno saved at reading time, since other calls may have changed it before the
    // error is reported.
    errno = error.errnoValue;
    QelExprFloatError(interp, error.floatValue);
    return QEL_ERROR;
}
