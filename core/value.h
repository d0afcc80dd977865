// Values: the library's own form of a string. A value is a reference-counted record
// holding a counted run of bytes (any byte, NUL included, with a NUL after the last
// for callers that need a C string) and, once asked for, its integer, real or list
// form, kept until the value changes. Copying a value between variables, results and
// list elements shares the record; a value that is shared never changes, so writers
// copy first (QelUnshared). The text of a value made from a number or a list is made
// only when someone asks for it, and is then exactly what the string form of that
// number or list has always been.
#pragma once

#include "core/core.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

struct ValueList;

// Value::forms bits: which forms besides the text are valid.
enum : uint8_t {
    VALUE_HAS_TEXT = 0x1,   // text/length hold the string (else it is made on demand)
    VALUE_HAS_INT = 0x2,    // intValue is the integer the text reads as
    VALUE_HAS_DOUBLE = 0x4, // doubleValue is the real the text reads as (never with a list)
    VALUE_HAS_LIST = 0x8,   // list holds the elements the text splits into
    VALUE_NOT_INT = 0x10,   // the text was read and is no integer: don't try again
    // Set once the expression rules (stricter than Qel_GetInt's) read the text: then
    // VALUE_HAS_INT marks an integer operand, VALUE_HAS_DOUBLE a real one.
    VALUE_EXPR_READ = 0x20,
    VALUE_NOT_NUMBER = 0x40, // read by the expression rules: a plain string
    VALUE_TEXT_IS_LIST_FORMAT = 0x80, // with VALUE_HAS_LIST: the text is the list format of the elements
};

// 48 bytes, three values to two cache lines: the real and the list form share their
// room, so a value keeps at most one of them (a list form made drops the real, and
// the real of a value with a list form is read afresh each time).
struct Value {
    int32_t refCount;    // holders; the value is freed when the last lets go
    uint32_t length;     // bytes of text, without the NUL (valid with VALUE_HAS_TEXT)
    uint32_t capacity;   // bytes allocated at text when the value owns a buffer, else 0
    int32_t intValue;    // with VALUE_HAS_INT
    char *text;          // the bytes and a NUL; inlineText or a block of its own
    union {
        double doubleValue; // with VALUE_HAS_DOUBLE
        ValueList *list;    // with VALUE_HAS_LIST
    };
    uint8_t forms;       // VALUE_HAS_* bits
    char inlineText[15]; // short texts live here
};
static_assert(sizeof(Value) == 48);

// The elements of a list value. Elements are values of their own, held by the list.
struct ValueList {
    uint32_t count;
    uint32_t capacity;
    Value *items[1]; // count of them; allocated for capacity
};

// --- Making and holding values ---

// A new value with no holder (refCount 0): the first QelHoldValue makes it owned.
// The bytes are copied; `length` bytes, any of which may be NUL.
QEL_INTERNAL Value *QelNewValue(const char *bytes, size_t length);
// A new value over a C string.
QEL_INTERNAL Value *QelNewTextValue(const char *text);
// A new value holding a dynamic string's bytes, taking over its grown storage
// rather than copying it; the dynamic string is left empty.
QEL_INTERNAL Value *QelNewValueFromDString(Qel_DString *ds);
// A new integer value; its decimal text is made when asked for.
QEL_INTERNAL Value *QelNewIntValue(int32_t number);
// A new list value holding `count` elements (each one held); its text is the list
// format of the elements, made when asked for.
QEL_INTERNAL Value *QelNewListValue(size_t count, Value *const *items);
// The empty value, shared; never freed.
QEL_INTERNAL Value *QelEmptyValue(void);
// The value 1 or 0, shared like the empty value: a yes/no result costs no allocation.
QEL_INTERNAL Value *QelBooleanValue(bool truth);
// A list value of the list's elements, which it takes over with their holds.
QEL_INTERNAL Value *QelNewValueOfList(ValueList *list);
// A list with room for `capacity` elements and none yet; the caller fills items and
// count, holding each element.
QEL_INTERNAL ValueList *QelNewValueList(size_t capacity);
// Lets go of a list's elements and frees it.
QEL_INTERNAL void QelFreeValueList(ValueList *list);

inline void QelHoldValue(Value *value) { value->refCount++; }
// Lets go of a value; the last holder frees it.
QEL_INTERNAL void QelFreeValue(Value *value);
inline void QelReleaseValueHold(Value *value) {
    if (--value->refCount <= 0) QelFreeValue(value);
}
// Frees a value nobody has held yet (refCount 0); leaves held values alone.
inline void QelDropIfUnheld(Value *value) {
    if (value->refCount <= 0) QelFreeValue(value);
}
inline bool QelIsShared(const Value *value) { return value->refCount > 1; }

// Replaces the value a slot holds (either may be null), holding the new one first so
// that setting a slot to its own value is safe.
inline void QelAssignValue(Value **slot, Value *value) {
    if (value) QelHoldValue(value);
    if (*slot) QelReleaseValueHold(*slot);
    *slot = value;
}

// --- Reading values ---

// Makes the text of a value whose text was not made yet.
QEL_INTERNAL void QelMakeValueText(Value *value);
// The value's text, NUL-terminated (a NUL may also come earlier).
inline const char *QelValueText(Value *value) {
    if (!(value->forms & VALUE_HAS_TEXT)) QelMakeValueText(value);
    return value->text;
}
// The value's length in bytes.
inline size_t QelValueLength(Value *value) {
    if (!(value->forms & VALUE_HAS_TEXT)) QelMakeValueText(value);
    return value->length;
}

// The value's bytes.
inline std::string_view QelValueBytes(Value *value) { return {QelValueText(value), QelValueLength(value)}; }

// True when the bytes hold a NUL: such a text cannot pass for a C string.
inline bool QelHoldsNul(const char *bytes, size_t length) {
    // Most words checked are short names, where a loop costs less than a call.
    if (length <= 16) {
        for (size_t i = 0; i < length; i++) {
            if (bytes[i] == '\0') return true;
        }
        return false;
    }
    return std::memchr(bytes, '\0', length) != nullptr;
}
inline bool QelHoldsNul(Value *value) { return QelHoldsNul(QelValueText(value), QelValueLength(value)); }

// The integer a value reads as, by the rules of Qel_GetInt (messages included),
// cached in the value. QEL_OK or QEL_ERROR (with the message when interp is given).
QEL_INTERNAL int QelGetIntFromValue(Qel_Interp *interp, Value *value, int *intOut);
// The real a value reads as, by the rules of Qel_GetDouble, cached in the value.
QEL_INTERNAL int QelGetDoubleFromValue(Qel_Interp *interp, Value *value, double *doubleOut);
// The elements a value splits into, by the rules of Qel_SplitList, cached in the
// value until it changes. The list belongs to the value. QEL_OK or QEL_ERROR.
QEL_INTERNAL int QelGetListFromValue(Qel_Interp *interp, Value *value, ValueList **listOut);

// --- Changing values (only an unshared value: refCount <= 1) ---

// The value itself when nobody else holds it, else a new copy with one hold taken
// from the old one and given to the copy; for writers about to change a value held
// at *slot.
QEL_INTERNAL Value *QelUnshared(Value **slot);
// Appends bytes to an unshared value's text, amortised O(1); the other forms go.
// False, with nothing appended, when the text would grow past the largest text or
// a limit.
QEL_INTERNAL bool QelAppendToValue(Value *value, const char *bytes, size_t length);
// Appends an element to an unshared value, amortised O(1): to its text as it stands
// (a separator and the quoted element) and to its list form when it has one; a
// value with only a list form gets its text made when asked for. The element is
// held. QEL_OK, or QEL_ERROR with "string too long" when the text would not fit.
QEL_INTERNAL int QelAppendElementToValue(Qel_Interp *interp, Value *value, Value *element);
// Sets an unshared value's text anew; the other forms go.
QEL_INTERNAL void QelSetValueText(Value *value, const char *bytes, size_t length);

// --- The result as a value ---

// Makes `value` the interpreter's result (holding it). resultString then points at
// its text, so hosts and string commands read it as before.
QEL_INTERNAL void QelSetResultValue(Qel_Interp *interp, Value *value);
// The result as a value (made from resultString if the result was set as text).
// Valid until the result changes; hold it to keep it longer.
QEL_INTERNAL Value *QelGetResultValue(Qel_Interp *interp);
// Lets go of the result's value; the text routines call it whenever they replace
// the result.
QEL_INTERNAL void QelDropResultValue(Interp *interp);
// Sets an integer result.
QEL_INTERNAL void QelSetIntResultValue(Qel_Interp *interp, int32_t number);

// --- Commands over values ---

// A command procedure that takes its words as values (objv[0] is the name it was
// called by) and leaves its result with QelSetResultValue or the text routines.
typedef int QelValueProc(void *data, Qel_Interp *interp, int objc, Value *const objv[]);

#define QEL_VALUE_COMMAND(name)                                                        \
    QEL_INTERNAL int name([[maybe_unused]] void *data, Qel_Interp *interp, int objc,   \
                          Value *const objv[])

// Runs a value command on words given as strings.
QEL_INTERNAL int QelCallWithStrings(QelValueProc *proc, void *data, Qel_Interp *interp, int argc,
                                    const char *argv[]);

// The string entry of a value command: what Qel_GetCommandInfo hands out and what
// callers holding strings run. One per command, so the entry names its command.
template <QelValueProc *Proc>
int QelStringEntry(void *data, Qel_Interp *interp, int argc, const char *argv[]) {
    return QelCallWithStrings(Proc, data, interp, argc, argv);
}
