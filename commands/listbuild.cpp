// The list commands that build lists from words: list, concat, join and split.
// list and split give list values whose text is made only when asked for.
#include "core/core.h"
#include "core/list.h"
#include "commands/commands.h"

#include <string_view>

int Qel_ListCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    // objv + 1 skips the command's own name. With no words after it the result is left as it is,
    // and no list of zero elements is built.
    if (objc > 1) QelSetResultValue(interp, QelNewListValue(size_t(objc - 1), objv + 1));
    return QEL_OK;
}

int Qel_ConcatCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc > 1) QelSetResultValue(interp, QelConcatValues(objc - 1, objv + 1));
    return QEL_OK;
}

int Qel_JoinCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc != 2 && objc != 3) return QelWrongArgs(interp, QelValueText(objv[0]), " list ?joinString?");
    ListTexts list;
    if (QelGetListTexts(interp, objv[1], &list) != QEL_OK) return QEL_ERROR;
    // A single element needs no separator, so the value itself becomes the result and keeps any
    // form it has beyond its text.
    if (list.elements && list.elements->count == 1) {
        QelSetResultValue(interp, list.elements->items[0]);
        return QEL_OK;
    }
    std::string_view separator = " ";
    if (objc == 3) separator = QelValueBytes(objv[2]);
    Qel_DString joined;
    Qel_DStringInit(&joined);
    for (size_t i = 0; i < list.texts.size(); i++) {
        // The separator goes before every element but the first: a, b and c with "-" give "a-b-c".
        // Both appends pass a length, so NUL bytes are kept.
        if (i > 0) Qel_DStringAppend(&joined, separator.data(), int(separator.size()));
        Qel_DStringAppend(&joined, list.texts[i].data(), int(list.texts[i].size()));
    }
    QelSetResultValue(interp, QelNewValueFromDString(&joined));
    return QEL_OK;
}

int Qel_SplitCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc != 2 && objc != 3) return QelWrongArgs(interp, QelValueText(objv[0]), " string ?splitChars?");
    const char *text = QelValueText(objv[1]);
    size_t length = QelValueLength(objv[1]);
    const char *end = text + length;
    std::string_view splitChars = " \n\t\r";
    if (objc == 3) splitChars = QelValueBytes(objv[2]);
    // Without this return an empty string would give one empty element when there are split
    // characters, since the count below starts at 1.
    if (length == 0) return QEL_OK;
    ValueList *elements;
    if (splitChars.empty()) {
        elements = QelNewValueList(length);
        // Works byte by byte, so a character encoded in several bytes becomes several elements.
        for (const char *p = text; p < end; p++) elements->items[elements->count++] = QelNewValue(p, 1);
    } else {
        // One table look-up per character, and the list made at its final size.
        bool splits[256] = {};
        // The cast keeps the index within 0 to 255 where char is signed; a byte such as 0xE9 would
        // otherwise be negative.
        for (char c : splitChars) splits[uint8_t(c)] = true;
        // There is one more field than there are separators: "a,,b" split at "," has two, giving
        // "a", "" and "b".
        size_t count = 1;
        for (const char *p = text; p < end; p++) count += splits[uint8_t(*p)];
        elements = QelNewValueList(count);
        const char *start = text;
        for (const char *p = text;; p++) {
            // The end is tested first, so the byte after the text is never taken for a separator.
            // The last field is added here too, even when empty: "a," gives "a" and "".
            if (p == end || splits[uint8_t(*p)]) {
                elements->items[elements->count++] = QelNewValue(start, size_t(p - start));
                if (p == end) break;
                start = p + 1;
            }
        }
    }
    // Both branches only fill the slots; each element is held here once for the list, before the
    // list becomes a value.
    for (uint32_t i = 0; i < elements->count; i++) QelHoldValue(elements->items[i]);
    QelSetResultValue(interp, QelNewValueOfList(elements));
    return QEL_OK;
}
