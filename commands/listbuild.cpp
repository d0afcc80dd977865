// The list commands that build lists from words: list, concat, join and split.
// list and split give list values whose text is made only when asked for.
#include "core/core.h"
#include "core/list.h"
#include "commands/commands.h"

#include <cstring>
#include <vector>

int Qel_ListCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc > 1) QelSetResultValue(interp, QelNewListValue(size_t(objc - 1), objv + 1));
    return QEL_OK;
}

int Qel_ConcatCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc == 1) return QEL_OK;
    std::vector<const char *> texts(size_t(objc - 1));
    for (int i = 1; i < objc; i++) texts[size_t(i - 1)] = QelValueText(objv[i]);
    Qel_SetResult(interp, Qel_Concat(objc - 1, texts.data()), QEL_RESULT_DYNAMIC);
    return QEL_OK;
}

int Qel_JoinCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc != 2 && objc != 3) return QelWrongArgs(interp, QelValueText(objv[0]), " list ?joinString?");
    ListTexts list;
    if (QelGetListTexts(interp, objv[1], &list) != QEL_OK) return QEL_ERROR;
    if (list.elements && list.elements->count == 1) {
        QelSetResultValue(interp, list.elements->items[0]);
        return QEL_OK;
    }
    const char *separator = objc == 3 ? QelValueText(objv[2]) : " ";
    Qel_DString joined;
    Qel_DStringInit(&joined);
    for (size_t i = 0; i < list.texts.size(); i++) {
        if (i > 0) Qel_DStringAppend(&joined, separator, -1);
        Qel_DStringAppend(&joined, list.texts[i], -1);
    }
    Qel_DStringResult(interp, &joined);
    return QEL_OK;
}

int Qel_SplitCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc != 2 && objc != 3) return QelWrongArgs(interp, QelValueText(objv[0]), " string ?splitChars?");
    const char *text = QelValueText(objv[1]);
    const char *splitChars = objc == 3 ? QelValueText(objv[2]) : " \n\t\r";
    if (*text == '\0') return QEL_OK;
    size_t length = std::strlen(text);
    ValueList *elements;
    if (*splitChars == '\0') {
        elements = QelNewValueList(length);
        for (const char *p = text; *p; p++) elements->items[elements->count++] = QelNewValue(p, 1);
    } else {
        // One table look-up per character, and the list made at its final size.
        bool splits[256] = {};
        for (const char *c = splitChars; *c; c++) splits[uint8_t(*c)] = true;
        size_t count = 1;
        for (const char *p = text; *p; p++) count += splits[uint8_t(*p)];
        elements = QelNewValueList(count);
        const char *start = text;
        for (const char *p = text;; p++) {
            if (*p == '\0' || splits[uint8_t(*p)]) {
                elements->items[elements->count++] = QelNewValue(start, size_t(p - start));
                if (*p == '\0') break;
                start = p + 1;
            }
        }
    }
    for (uint32_t i = 0; i < elements->count; i++) QelHoldValue(elements->items[i]);
    QelSetResultValue(interp, QelNewValueOfList(elements));
    return QEL_OK;
}
