// Reading operands from their text: the one rule that decides whether a string
// from a variable, a command, a quoted or braced word is an integer, a real or a
// plain string, shared by the compiler (for literals) and the machine.
#pragma once

#include "core/core.h"
#include "expr/code.h"
#include "qel.h"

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
// octal, 32 bits), else a real that strtod reads entirely, else a string pointing
// at the text itself. A number too large fails with *error filled in. The value is
// written in place: it usually lands on the machine's stack, read field by field.
// Most operands are short decimal integers: they are read inline, the rest by
// QelClassifyOtherText.
inline bool QelClassifyText(const char *text, Operand *out, ReadingError *error) {
    out->mark = 0;
    if (QelParseShortDecimal(text, &out->i)) {
        out->kind = OperandKind::Int;
        return true;
    }
    return QelClassifyOtherText(text, out, error);
}

// Leaves "integer value too large to represent" and its errorCode; returns QEL_ERROR.
int QelIntegerTooLarge(Qel_Interp *interp);

// Leaves the message of a number that could not be represented; returns QEL_ERROR.
int QelReadingError(Qel_Interp *interp, const ReadingError &error);
