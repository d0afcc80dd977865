// The list commands that take lists apart: llength, lindex, linsert, lrange and
// lreplace. Over a list's text, untouched elements keep their own quoting; a walk
// stops at the end of the text, so an index far past the end costs no more than the
// list's length. A list whose text is the list format of its cached elements gives
// its results as lists of those elements, with no walk.
#include "core/list.h"

#include "core/core.h"
#include "commands/commands.h"

#include <cstring>
#include <vector>

namespace {

// A result assembled from pieces of a list's text and new elements.
class ResultText {
public:
    ResultText() { Qel_DStringInit(&text_); }
    ResultText(const ResultText &) = delete;
    ResultText &operator=(const ResultText &) = delete;
    ~ResultText() { Qel_DStringFree(&text_); }

    void add(const char *start, const char *end) {
        Qel_DStringAppend(&text_, start, static_cast<int>(end - start));
    }
    void addElements(int count, Value *const *words) {
        for (int i = 0; i < count; i++)
            QelAppendElementBytes(&text_, QelValueText(words[i]), QelValueLength(words[i]));
    }
    bool empty() const { return text_.textLength == 0; }
    void setResult(Qel_Interp *interp) { QelSetResultValue(interp, QelNewValueFromDString(&text_)); }

private:
    Qel_DString text_;
};

void setSpan(Qel_Interp *interp, const char *start, const char *end) {
    ResultText span;
    span.add(start, end);
    span.setResult(interp);
}

// An element whose text ends in a backslash is written with that backslash escaped,
// and the white space after it then stays with a span that ends there: such a span
// is no plain list of elements, and is taken from the text.
bool endsInBackslash(Value *element) {
    size_t length = QelValueLength(element);
    return length > 0 && QelValueText(element)[length - 1] == '\\';
}

// A list of the elements `parts` names, each a run of elements of one list or a
// run of words, as the result.
struct ElementRun {
    Value *const *items;
    size_t count;
};
void setElementsResult(Qel_Interp *interp, std::initializer_list<ElementRun> parts) {
    std::vector<Value *> items;
    for (const ElementRun &part : parts) items.insert(items.end(), part.items, part.items + part.count);
    if (!items.empty()) QelSetResultValue(interp, QelNewListValue(items.size(), items.data()));
}

// Results over a pure list (see QelIsPureList) may be built from its elements. The
// result's text is then made at once, as the list format of its elements (some 180
// instructions an element), where copying it from the list's text costs a walk up
// to its last element (some 80 an element) and a copy. So linsert and lreplace,
// whose results are about the whole list, build from the elements only when the
// list has no text yet; lrange does too when the range is a small piece far into
// the list: `count` elements, the last at index `last`.
bool wholeFromElements(Value *list) {
    return QelIsPureList(list) && !(list->forms & VALUE_HAS_TEXT);
}
bool pieceFromElements(Value *list, size_t count, size_t last) {
    return wholeFromElements(list) || (QelIsPureList(list) && 2 * count <= last + 1);
}

}  // namespace

int Qel_LlengthCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc != 2) return QelWrongArgs(interp, QelValueText(objv[0]), " list");
    int count;
    if (QelListLength(interp, objv[1], &count) != QEL_OK) return QEL_ERROR;
    QelSetIntResultValue(interp, count);
    return QEL_OK;
}

int Qel_LindexCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc != 3) return QelWrongArgs(interp, QelValueText(objv[0]), " list index");
    return QelListIndex(interp, objv[1], objv[2]);
}

namespace {

int insertByWalk(Qel_Interp *interp, Value *listValue, int index, int count, Value *const *words) {
    ListCursor list = QelListCursor(interp, listValue);
    const char *text = list.p;
    const char *prefixEnd = text;
    for (int i = 0; i < index; i++) {
        int step = list.next();
        if (step < 0) return QEL_ERROR;
        if (step == 0) break;
        prefixEnd = list.end();
    }
    bool atEnd = list.atEnd();
    ResultText result;
    result.add(text, atEnd ? list.limit : index == 0 ? text : prefixEnd);
    result.addElements(count, words);
    if (!atEnd) {
        result.add(" ", " " + 1);
        result.add(index == 0 ? text : list.p, list.limit);
    }
    result.setResult(interp);
    return QEL_OK;
}

}  // namespace

int Qel_LinsertCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc < 4) {
        return QelWrongArgs(interp, QelValueText(objv[0]), " list index element ?element ...?");
    }
    ListIndex at;
    if (QelGetIndexFromValue(interp, objv[2], &at) != QEL_OK) return QEL_ERROR;
    int index = at.value < 0 ? 0 : at.value;
    Value *const *words = objv + 3;
    size_t wordCount = size_t(objc - 3);
    if (!wholeFromElements(objv[1])) {
        return insertByWalk(interp, objv[1], index, int(wordCount), words);
    }
    ValueList *list = objv[1]->list;
    size_t split = std::min(size_t(index), size_t(list->count));
    setElementsResult(interp, {{list->items, split},
                               {words, wordCount},
                               {list->items + split, list->count - split}});
    return QEL_OK;
}

namespace {

int rangeByWalk(Qel_Interp *interp, Value *listValue, ListIndex first, ListIndex last) {
    ListCursor list = QelListCursor(interp, listValue);
    const char *text = list.p;
    int i = 0;
    for (;; i++) {
        int step = list.next();
        if (step < 0) return QEL_ERROR;
        if (step == 0) return QEL_OK; // element `first` does not exist
        if (first.end ? list.atEnd() : i == first.value) break;
    }
    const char *start = i == 0 ? text : list.start;
    const char *end = list.p;
    for (; i < last.value; i++) {
        int step = list.next();
        if (step < 0) return QEL_ERROR;
        if (step == 0) break;
        end = list.p;
    }
    setSpan(interp, start, QelTrimListEnd(start, end));
    return QEL_OK;
}

}  // namespace

int Qel_LrangeCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc != 4) return QelWrongArgs(interp, QelValueText(objv[0]), " list first last");
    ListIndex first, last;
    if (QelGetIndexFromValue(interp, objv[2], &first) != QEL_OK) return QEL_ERROR;
    if (first.value < 0) first.value = 0;
    if (QelGetIndexFromValue(nullptr, objv[3], &last) != QEL_OK) {
        Qel_ResetResult(interp);
        Qel_AppendResult(interp, "expected integer or \"end\" but got \"", QelValueText(objv[3]),
                         "\"", nullptr);
        return QEL_ERROR;
    }
    if (first.value > last.value && !first.end) return QEL_OK;
    if (!QelIsPureList(objv[1])) return rangeByWalk(interp, objv[1], first, last);

    ValueList *list = objv[1]->list;
    uint32_t count = list->count;
    if (count == 0 || (!first.end && uint32_t(first.value) >= count)) return QEL_OK;
    uint32_t from = first.end ? count - 1 : uint32_t(first.value);
    // With "end" as first, the last element is the range however small last is.
    uint32_t to = last.value < 0 ? 0 : std::min(uint32_t(last.value), count - 1);
    if (to < from) to = from;
    if (!pieceFromElements(objv[1], to - from + 1, to) ||
        (to < count - 1 && endsInBackslash(list->items[to]))) {
        return rangeByWalk(interp, objv[1], first, last);
    }
    setElementsResult(interp, {{list->items + from, size_t(to - from + 1)}});
    return QEL_OK;
}

namespace {

int getReplaceIndex(Qel_Interp *interp, Value *word, ListIndex *index) {
    if (QelGetIndexFromValue(nullptr, word, index) == QEL_OK) return QEL_OK;
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "bad index \"", QelValueText(word), "\": must be integer or \"end\"",
                     nullptr);
    return QEL_ERROR;
}

int reportMissing(Qel_Interp *interp, Value *firstWord) {
    Qel_AppendResult(interp, "list doesn't contain element ", QelValueText(firstWord), nullptr);
    return QEL_ERROR;
}

int replaceByWalk(Qel_Interp *interp, Value *listValue, ListIndex first, ListIndex last,
                  Value *firstWord, int count, Value *const *words) {
    ListCursor list = QelListCursor(interp, listValue);
    const char *text = list.p;
    int i = 0;
    for (;; i++) {
        int step = list.next();
        if (step < 0) return QEL_ERROR;
        if (step == 0) return reportMissing(interp, firstWord);
        if (first.end ? list.atEnd() : i == first.value) break;
    }
    const char *before = list.start;
    const char *rest = before; // nothing is replaced when last comes before first
    if (last.value >= i) {
        for (; i < last.value; i++) {
            int step = list.next();
            if (step < 0) return QEL_ERROR;
            if (step == 0) break;
        }
        list.atEnd();
        rest = list.p;
    }
    ResultText result;
    result.add(text, QelTrimListEnd(text, before));
    result.addElements(count, words);
    if (rest < list.limit) {
        if (!result.empty()) result.add(" ", " " + 1);
        result.add(rest, list.limit);
    }
    result.setResult(interp);
    return QEL_OK;
}

}  // namespace

int Qel_LreplaceCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc < 4) {
        return QelWrongArgs(interp, QelValueText(objv[0]),
                            " list first last ?element element ...?");
    }
    ListIndex first, last;
    if (getReplaceIndex(interp, objv[2], &first) != QEL_OK) return QEL_ERROR;
    if (getReplaceIndex(interp, objv[3], &last) != QEL_OK) return QEL_ERROR;
    if (first.value < 0) first.value = 0;
    Value *const *words = objv + 4;
    int wordCount = objc - 4;
    if (!wholeFromElements(objv[1])) {
        return replaceByWalk(interp, objv[1], first, last, objv[2], wordCount, words);
    }

    ValueList *list = objv[1]->list;
    uint32_t count = list->count;
    if (count == 0 || (!first.end && uint32_t(first.value) >= count)) {
        return reportMissing(interp, objv[2]);
    }
    uint32_t from = first.end ? count - 1 : uint32_t(first.value);
    if (from > 0 && endsInBackslash(list->items[from - 1])) {
        return replaceByWalk(interp, objv[1], first, last, objv[2], wordCount, words);
    }
    uint32_t rest = from; // nothing is replaced when last comes before first
    if (last.value >= 0 && uint32_t(last.value) >= from) {
        rest = std::min(uint32_t(last.value), count - 1) + 1;
    }
    setElementsResult(interp, {{list->items, from},
                               {words, size_t(wordCount)},
                               {list->items + rest, count - rest}});
    return QEL_OK;
}
