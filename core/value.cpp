// Values: making, sharing, reading and changing the library's counted strings, and
// the interpreter's result held as one.
#include "core/value.h"

#include "core/limits.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/usage.h"

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kInlineCapacity = sizeof(Value::inlineText);

Value *allocValue() {
    auto *value = static_cast<Value *>(QelAlloc(sizeof(Value)));
    value->refCount = 0;
    value->forms = 0;
    value->length = 0;
    value->capacity = 0;
    value->text = value->inlineText;
    value->inlineText[0] = '\0';
    value->list = nullptr;
    return value;
}

void dropList(Value *value) {
    if (!(value->forms & VALUE_HAS_LIST)) return;
    if (value->list) QelFreeValueList(value->list);
    value->list = nullptr;
}

// Drops the forms other than the text, before a writer changes the text in place.
void textChanging(Value *value) {
    dropList(value);
    value->forms = VALUE_HAS_TEXT;
}

void freeText(Value *value) {
    if (value->text != value->inlineText) QelFree(value->text);
    value->text = value->inlineText;
    value->capacity = 0;
}

// Gives the value room for `length` bytes and a NUL, keeping `keep` bytes of its
// text; the length is the caller's to set.
void reserveText(Value *value, size_t length, size_t keep) {
    if (length < kInlineCapacity && value->text == value->inlineText) return;
    if (value->text != value->inlineText && length < value->capacity) return;
    int capacity = QelGrownCapacity(length);
    auto *text = static_cast<char *>(QelAlloc(static_cast<size_t>(capacity)));
    std::memcpy(text, value->text, keep);
    freeText(value);
    value->text = text;
    value->capacity = static_cast<uint32_t>(capacity);
}

void storeText(Value *value, const char *bytes, size_t length) {
    bool moved = true; // the bytes are in place once the storage changed
    if (length < kInlineCapacity) {
        if (value->text != value->inlineText) {
            std::memmove(value->inlineText, bytes, length); // bytes may be in the old text
            freeText(value);
        } else {
            moved = false;
        }
    } else if (value->text == value->inlineText || length >= value->capacity) {
        auto *text = static_cast<char *>(QelAlloc(length + 1));
        std::memcpy(text, bytes, length); // before the old text, which bytes may be in, goes
        freeText(value);
        value->text = text;
        value->capacity = static_cast<uint32_t>(length + 1);
    } else {
        moved = false;
    }
    if (!moved) std::memmove(value->text, bytes, length);
    value->text[length] = '\0';
    value->length = static_cast<uint32_t>(length);
    value->forms |= VALUE_HAS_TEXT;
}

// A value that lives as long as the library, shared by every interpreter.
Value constantValue(const char *digit) {
    Value value{};
    value.refCount = 1 << 30; // never reaches 0
    value.forms = VALUE_HAS_TEXT;
    value.text = value.inlineText;
    if (*digit) {
        value.inlineText[0] = *digit;
        value.length = 1;
        value.intValue = *digit - '0';
        value.forms |= VALUE_HAS_INT | VALUE_EXPR_READ;
    }
    return value;
}

Value emptyValue = constantValue("");
Value booleanValues[2] = {constantValue("0"), constantValue("1")};


}  // namespace

Value *QelNewValue(const char *bytes, size_t length) {
    Value *value = allocValue();
    storeText(value, bytes, length);
    return value;
}

Value *QelNewTextValue(const char *text) { return QelNewValue(text, std::strlen(text)); }

Value *QelNewValueFromDString(Qel_DString *ds) {
    size_t length = static_cast<size_t>(ds->textLength);
    if (ds->text == ds->inlineStorage) return QelNewValue(ds->text, length);
    Value *value = allocValue();
    // The storage grew by doubling; a value may be kept long, so room it will
    // likely never use goes back (a shrinking realloc moves no bytes of a large
    // block).
    size_t capacity = static_cast<size_t>(ds->capacity);
    if (capacity - length > length / 4 + 64) {
        capacity = length + 1;
        ds->text = static_cast<char *>(QelRealloc(ds->text, capacity));
    }
    value->text = ds->text; // allocated by QelAlloc, as a value's own block is
    value->capacity = static_cast<uint32_t>(capacity);
    value->length = static_cast<uint32_t>(length);
    value->forms = VALUE_HAS_TEXT;
    Qel_DStringInit(ds);
    return value;
}

Value *QelNewIntValue(int32_t number) {
    Value *value = allocValue();
    value->forms = VALUE_HAS_INT | VALUE_EXPR_READ; // its decimal text reads back as it
    value->intValue = number;
    return value;
}

Value *QelNewListValue(size_t count, Value *const *items) {
    ValueList *list = QelNewValueList(count);
    for (size_t i = 0; i < count; i++) {
        QelHoldValue(items[i]);
        list->items[i] = items[i];
    }
    list->count = static_cast<uint32_t>(count);
    return QelNewValueOfList(list);
}

Value *QelNewValueOfList(ValueList *list) {
    Value *value = allocValue();
    value->list = list;
    value->forms = VALUE_HAS_LIST;
    return value;
}

Value *QelEmptyValue(void) { return &emptyValue; }

Value *QelBooleanValue(bool truth) { return &booleanValues[truth]; }

ValueList *QelNewValueList(size_t capacity) {
    if (capacity == 0) capacity = 1;
    auto *list = static_cast<ValueList *>(
        QelAlloc(sizeof(ValueList) + (capacity - 1) * sizeof(Value *)));
    list->count = 0;
    list->capacity = static_cast<uint32_t>(capacity);
    return list;
}

void QelFreeValueList(ValueList *list) {
    for (uint32_t i = 0; i < list->count; i++) QelReleaseValueHold(list->items[i]);
    QelFree(list);
}

void QelFreeValue(Value *value) {
    if (value == &emptyValue) return;
    dropList(value);
    freeText(value);
    QelFree(value);
}

void QelMakeValueText(Value *value) {
    if (value->forms & VALUE_HAS_INT) {
        // An int's digits always fit the inline text.
        static_assert(sizeof(Value::inlineText) >= 12, "room for a 32-bit int's text");
        freeText(value);
        value->length = static_cast<uint32_t>(QelWriteInt(value->intValue, value->inlineText));
        value->forms |= VALUE_HAS_TEXT;
        return;
    }
    if (value->forms & VALUE_HAS_LIST) {
        ValueList *list = value->list;
        size_t length;
        char *merged = QelMergeElements(list->count, list->items, &length);
        if (length == 0 && list->count > 0) {
            // The merge was refused for its size (the refusal is pending for the
            // command): the text reads as empty for now but is not kept, so the
            // elements are never replaced by it.
            QelFree(merged);
            freeText(value);
            value->inlineText[0] = '\0';
            value->length = 0;
            return;
        }
        if (length < kInlineCapacity) {
            storeText(value, merged, length);
            QelFree(merged);
        } else {
            // The merged block, from QelAlloc as a value's own is, becomes the text.
            freeText(value);
            value->text = merged;
            value->capacity = static_cast<uint32_t>(length + 1);
            value->length = static_cast<uint32_t>(length);
            value->forms |= VALUE_HAS_TEXT;
        }
        value->forms |= VALUE_TEXT_IS_LIST_FORMAT;
        return;
    }
    storeText(value, "", 0);
}

namespace {

// The number readers stop at a NUL, so a text holding one before its end could read
// as the number before it: such a text is no number. The message shows every byte.
bool cutByNul(Value *value) { return std::strlen(value->text) != value->length; }

int notANumber(Qel_Interp *interp, const char *what, Value *value) {
    if (interp) {
        std::string message = std::string("expected ") + what + " but got \"";
        message.append(value->text, value->length);
        message += '"';
        Qel_ResetResult(interp);
        QelSetResultValue(interp, QelNewValue(message.data(), message.size()));
    }
    return QEL_ERROR;
}

}  // namespace

int QelGetIntFromValue(Qel_Interp *interp, Value *value, int *intOut) {
    if (value->forms & VALUE_HAS_INT) {
        *intOut = value->intValue;
        return QEL_OK;
    }
    if ((value->forms & VALUE_NOT_INT) && !interp) return QEL_ERROR;
    int number;
    if (Qel_GetInt(interp, QelValueText(value), &number) != QEL_OK || cutByNul(value)) {
        value->forms |= VALUE_NOT_INT;
        return cutByNul(value) ? notANumber(interp, "integer", value) : QEL_ERROR;
    }
    value->intValue = number;
    value->forms |= VALUE_HAS_INT;
    *intOut = number;
    return QEL_OK;
}

int QelGetDoubleFromValue(Qel_Interp *interp, Value *value, double *doubleOut) {
    if (value->forms & VALUE_HAS_DOUBLE) {
        *doubleOut = value->doubleValue;
        return QEL_OK;
    }
    double number;
    if (Qel_GetDouble(interp, QelValueText(value), &number) != QEL_OK) return QEL_ERROR;
    if (cutByNul(value)) return notANumber(interp, "floating-point number", value);
    if (!(value->forms & VALUE_HAS_LIST)) { // the list form holds the room
        value->doubleValue = number;
        value->forms |= VALUE_HAS_DOUBLE;
    }
    *doubleOut = number;
    return QEL_OK;
}

int QelGetListFromValue(Qel_Interp *interp, Value *value, ValueList **listOut) {
    if (value->forms & VALUE_HAS_LIST) {
        *listOut = value->list;
        return QEL_OK;
    }
    ValueList *list;
    bool converted;
    if (QelSplitListToValues(interp, QelValueText(value), QelValueLength(value), &list, &converted) !=
        QEL_OK) {
        return QEL_ERROR;
    }
    // The list takes the real's room; a real the expression rules read goes too.
    if (value->forms & VALUE_HAS_DOUBLE) value->forms &= ~(VALUE_HAS_DOUBLE | VALUE_EXPR_READ);
    value->list = list;
    value->forms |= VALUE_HAS_LIST;
    if (converted) value->forms |= VALUE_TEXT_IS_LIST_FORMAT;
    *listOut = list;
    return QEL_OK;
}

Value *QelUnshared(Value **slot) {
    Value *value = *slot;
    if (!QelIsShared(value) && value != &emptyValue) return value;
    Value *copy;
    if (value->forms & VALUE_HAS_TEXT) {
        copy = QelNewValue(value->text, value->length);
    } else if (value->forms & VALUE_HAS_INT) {
        copy = QelNewIntValue(value->intValue);
    } else {
        copy = QelNewListValue(value->list->count, value->list->items);
    }
    QelAssignValue(slot, copy);
    return copy;
}

bool QelAppendToValue(Value *value, const char *bytes, size_t length) {
    size_t old = QelValueLength(value);
    if (length > QEL_MAX_TEXT - old) return false;
    size_t total = old + length;
    if (total >= value->capacity && total >= kInlineCapacity && !QelValueFits(total, 2 * total)) {
        return false;
    }
    textChanging(value);
    // The bytes may be the value's own text, which a bigger buffer replaces.
    const char *own = value->text;
    bool inOwnText = bytes >= own && bytes <= own + old;
    size_t offset = inOwnText ? static_cast<size_t>(bytes - own) : 0;
    reserveText(value, total, old);
    if (inOwnText) bytes = value->text + offset;
    std::memmove(value->text + old, bytes, length);
    value->text[total] = '\0';
    value->length = static_cast<uint32_t>(total);
    return true;
}

int QelAppendElementToValue(Qel_Interp *interp, Value *value, Value *element) {
    if (value->forms & VALUE_HAS_TEXT) {
        // The text keeps its own spacing: the element is added to it as it stands, and
        // to the list form too when there is one.
        const char *text = QelValueText(element);
        size_t length = QelValueLength(element);
        int flags;
        size_t room = QelElementRoomBytes(text, length, &flags) + 1;
        size_t old = value->length;
        if (room > QEL_MAX_TEXT - old || !QelValueFits(old + room, 2 * (old + room))) {
            QelDropIfUnheld(element);
            Qel_SetResult(interp, const_cast<char *>(qelStringTooLong), QEL_RESULT_STATIC);
            return QEL_ERROR;
        }
        bool hadList = value->forms & VALUE_HAS_LIST;
        // The list format of the elements, one more element added, is still theirs.
        bool fromList = value->forms & VALUE_TEXT_IS_LIST_FORMAT;
        ValueList *list = value->list;
        value->list = nullptr;
        textChanging(value);
        reserveText(value, old + room, old);
        char *end = value->text + old;
        if (QelNeedSpace(value->text, end)) *end++ = ' ';
        end += QelConvertElementBytes(text, length, end, flags);
        value->length = static_cast<uint32_t>(end - value->text);
        if (!hadList) {
            QelDropIfUnheld(element);
            return QEL_OK;
        }
        value->list = list;
        value->forms |= VALUE_HAS_LIST;
        if (fromList) value->forms |= VALUE_TEXT_IS_LIST_FORMAT;
    }
    ValueList *list;
    if (QelGetListFromValue(interp, value, &list) != QEL_OK) return QEL_ERROR;
    if (list->count == list->capacity) {
        ValueList *grown = QelNewValueList(static_cast<size_t>(list->capacity) * 2);
        std::memcpy(grown->items, list->items, sizeof(Value *) * list->count);
        grown->count = list->count;
        QelFree(list);
        value->list = list = grown;
    }
    QelHoldValue(element);
    list->items[list->count++] = element;
    value->forms &= VALUE_HAS_TEXT | VALUE_HAS_LIST | VALUE_TEXT_IS_LIST_FORMAT;
    return QEL_OK;
}

void QelSetValueText(Value *value, const char *bytes, size_t length) {
    dropList(value);
    value->forms = 0;
    storeText(value, bytes, length);
}

void QelSetResultValue(Qel_Interp *interp, Value *value) {
    Interp *ip = QelAsInterp(interp);
    QelHoldValue(value);
    char *text = const_cast<char *>(QelValueText(value));
    if (ip->resultOwnership != QEL_RESULT_STATIC) {
        Qel_SetResult(ip, nullptr, QEL_RESULT_STATIC); // frees the old text and value
    }
    // Static text needs no freeing: only the old value, if any, is let go.
    Value *old = ip->resultValue;
    ip->resultValue = value;
    ip->resultString = text;
    if (old) QelReleaseValueHold(old);
}

Value *QelGetResultValue(Qel_Interp *interp) {
    Interp *ip = QelAsInterp(interp);
    if (ip->resultValue && ip->resultValue->text == ip->resultString) return ip->resultValue;
    Value *value = QelNewTextValue(ip->resultString);
    QelSetResultValue(ip, value);
    return value;
}

void QelSetIntResultValue(Qel_Interp *interp, int32_t number) {
    QelSetResultValue(interp, QelNewIntValue(number));
}

void QelDropResultValue(Interp *ip) {
    if (!ip->resultValue) return;
    Value *value = ip->resultValue;
    ip->resultValue = nullptr;
    QelReleaseValueHold(value);
}

int QelCallWithStrings(QelValueProc *proc, void *data, Qel_Interp *interp, int argc,
                       const char *argv[]) {
    constexpr int kInlineWords = 16;
    Value *inlineWords[kInlineWords];
    Value **objv = argc <= kInlineWords ? inlineWords : new Value *[argc];
    for (int i = 0; i < argc; i++) {
        objv[i] = QelNewTextValue(argv[i]);
        QelHoldValue(objv[i]);
    }
    int code = proc(data, interp, argc, objv);
    for (int i = 0; i < argc; i++) QelReleaseValueHold(objv[i]);
    if (objv != inlineWords) delete[] objv;
    return code;
}
