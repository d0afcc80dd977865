// Reading operands from their text: the one rule that decides whether a string
// from a variable, a command, a quoted or braced word is an integer, a real or a
// plain string, shared by the compiler (for literals) and the machine. A value
// keeps what the rule made of its text, so it is read once while it is unchanged.
#pragma once

#include "core/core.h"
#include "expr/code.h"
#include "qel.h"

#include <cstring>

// How reading a text ended.
enum class Reading : uint8_t { Ok, IntegerTooLarge, FloatRange };

// A number that could not be represented, to be reported when it is reached.
struct ReadingError {
    Reading reading;
    int errnoValue;   // FloatRange: errno and the value strtod gave
    double floatValue;
};

// Digits after white space and one optional sign, not followed by ".", "e" or "E".
bool QelLooksLikeInteger(const char *text);

// QelClassifyText for a text that is not a short decimal (out->mark already 0).
bool QelClassifyOtherText(const char *text, Operand *out, ReadingError *error);

// Classifies a whole text into *out: an integer (decimal, 0x hexadecimal or 0
// octal, 32 bits), else a real that strtod reads entirely, else a string (whose
// value is the caller's to fill in). A number too large fails with *error filled
// in. The operand is written in place: it usually lands on the machine's stack,
// read field by field. Most operands are short decimal integers: they are read
// inline, the rest by QelClassifyOtherText.
inline bool QelClassifyText(const char *text, Operand *out, ReadingError *error) {
    out->mark = 0;
    if (QelParseShortDecimal(text, &out->i)) {
        out->kind = OperandKind::Int;
        return true;
    }
    return QelClassifyOtherText(text, out, error);
}

// QelClassifyText over counted bytes: a text holding a NUL byte is a string, even
// when the part before the NUL reads as a number (or as one too large).
inline bool QelClassifyBytes(const char *text, size_t length, Operand *out, ReadingError *error) {
    bool read = QelClassifyText(text, out, error);
    if (read && out->kind == OperandKind::String) return true;
    if (std::strlen(text) != length) {
        out->kind = OperandKind::String;
        return true;
    }
    return read;
}

// QelClassifyValue for a value that this rule has not read yet.
bool QelClassifyValueText(Value *value, Operand *out, ReadingError *error);

// Classifies a value as QelClassifyText classifies its text; a string operand is
// the value itself. What the text read as is kept in the value, and an integer
// value that has no text yet is one already.
inline bool QelClassifyValue(Value *value, Operand *out, ReadingError *error) {
    uint8_t forms = value->forms;
    out->mark = 0;
    if (forms & VALUE_EXPR_READ) {
        if (forms & VALUE_NOT_NUMBER) {
            out->kind = OperandKind::String;
            out->value = value;
        } else if (forms & VALUE_HAS_INT) {
            out->kind = OperandKind::Int;
            out->i = value->intValue;
        } else {
            out->kind = OperandKind::Double;
            out->d = value->doubleValue;
        }
        return true;
    }
    if ((forms & (VALUE_HAS_INT | VALUE_HAS_TEXT)) == VALUE_HAS_INT) {
        out->kind = OperandKind::Int;
        out->i = value->intValue;
        return true;
    }
    return QelClassifyValueText(value, out, error);
}

// A new value (unheld) for a text already classified as a string, marked so.
Value *QelNewStringOperand(const char *text, size_t length);

// Leaves "integer value too large to represent" and its errorCode; returns QEL_ERROR.
int QelIntegerTooLarge(Qel_Interp *interp);

// Leaves the message of a number that could not be represented; returns QEL_ERROR.
int QelReadingError(Qel_Interp *interp, const ReadingError &error);
