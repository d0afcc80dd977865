// Lists as values: the index words every list command reads, walking a list's text
// element by element, and the element and length of a list value, for the list
// commands and for the evaluator's inline forms of lindex and llength.
#pragma once

#include "core/core.h"
#include "core/value.h"

#include <climits>
#include <string_view>
#include <vector>

// QelFindElement over a text that ends at `end` (where a NUL stands); a NUL before it
// is a byte of its element.
QEL_INTERNAL int QelFindElementIn(Qel_Interp *interp, const char *list, const char *end,
                                  const char **elementOut, const char **nextOut, int *sizeOut,
                                  int *braceOut);

// Walks a list's text element by element, for the commands that copy untouched
// parts of a list verbatim and for looking at a few elements of a list that has no
// list form yet. The text runs to `limit`, where a NUL stands; a NUL before it is a
// byte of an element.
struct ListCursor {
    Qel_Interp *interp;
    const char *p;                 // where the next element's search starts
    const char *limit;             // the end of the text
    const char *start = nullptr;   // first character of the current element, quote or brace included
    const char *element = nullptr; // its text inside the braces or quotes
    int size = 0;
    int brace = 0;

    // 1 when an element was found, 0 at the end of the list, -1 on a malformed list.
    int next() {
        while (QelIsSpace(*p)) p++;
        if (p == limit) return 0;
        start = p;
        const char *after;
        if (QelFindElementIn(interp, p, limit, &element, &after, &size, &brace) != QEL_OK) return -1;
        p = after;
        return 1;
    }
    // True when nothing but white space is left.
    bool atEnd() {
        while (QelIsSpace(*p)) p++;
        return p == limit;
    }
    // Just after the current element, its closing brace or quote included.
    const char *end() const {
        const char *e = element + size;
        while (e < limit && !QelIsSpace(*e)) e++;
        return e;
    }
};

// A cursor at the start of a value's text.
inline ListCursor QelListCursor(Qel_Interp *interp, Value *list) {
    const char *text = QelValueText(list);
    return ListCursor{interp, text, text + QelValueLength(list)};
}

constexpr int QEL_INDEX_END = INT_MAX;

// A non-empty prefix of "end".
QEL_INTERNAL bool QelIsEndWord(const char *word);

// An index word: a prefix of "end" (the last element; value QEL_INDEX_END), or an
// integer read by Qel_GetInt's rules, its number cached in the word's value.
struct ListIndex {
    int value = 0;
    bool end = false;
};
// QEL_OK, or QEL_ERROR with Qel_GetInt's message when interp is given.
QEL_INTERNAL int QelGetIndexFromValue(Qel_Interp *interp, Value *word, ListIndex *indexOut);

// True when the value has a list form and its text, if made yet, is the list format
// of the elements (made from them, or found so when split): commands that copy parts
// of a list's text verbatim may then build their results from the elements.
inline bool QelIsPureList(const Value *value) {
    uint8_t forms = value->forms & (VALUE_HAS_LIST | VALUE_HAS_TEXT | VALUE_TEXT_IS_LIST_FORMAT);
    return forms == VALUE_HAS_LIST || forms == (VALUE_HAS_LIST | VALUE_HAS_TEXT | VALUE_TEXT_IS_LIST_FORMAT);
}

// A value with no list form yet is split into element values (kept in the value)
// only while its text is at most this long. An element value costs some seven times
// what walking past the element costs, so a split pays only when the value is used
// as a list again; beyond this length one command must not cost that much more
// than it always did (`lindex $value 2` on a 50 MB value would make 4 million
// element values), and the commands walk or split the text as before.
constexpr size_t kListFormLimit = 64 * 1024;

// True when a list command should work on the value's list form: it has one, or its
// text is short enough to split into one (kept).
QEL_INTERNAL bool QelUseListForm(Value *value);

// The texts of a list's elements, for commands that read every element once: the
// list form's when QelUseListForm says so, else pieces split from the text.
struct ListTexts {
    std::vector<std::string_view> texts; // each with a NUL after its last byte
    ValueList *elements = nullptr; // the list form the texts belong to, if so
    char **pieces = nullptr;       // else the split text, freed with this
    ListTexts() = default;
    ListTexts(const ListTexts &) = delete;
    ListTexts &operator=(const ListTexts &) = delete;
    ~ListTexts();
};
// QEL_OK, or QEL_ERROR with the malformed list's message.
QEL_INTERNAL int QelGetListTexts(Qel_Interp *interp, Value *list, ListTexts *textsOut);

// Splits a list's text of `length` bytes into element values, each held by the new
// list, by the rules and with the messages of Qel_SplitList (a NUL inside the text is
// a byte of its element); *convertedOut (if given) tells whether the text is exactly
// the list format of the elements. QEL_OK, or QEL_ERROR with nothing made.
QEL_INTERNAL int QelSplitListToValues(Qel_Interp *interp, const char *list, size_t length,
                                      ValueList **listOut, bool *convertedOut);

// QelCopyAndCollapse in counted bytes: the length of what it wrote, before its NUL.
QEL_INTERNAL size_t QelCollapseBytes(size_t count, const char *source, char *destination);

// Element quoting over counted text (any byte, with a NUL after the last): the room
// and flags of Qel_ScanElement, and Qel_ConvertElement's output (returning its
// length). An element holding a NUL is quoted with backslashes, each NUL as "\000",
// so that no list text made here holds a NUL.
QEL_INTERNAL size_t QelElementRoomBytes(const char *text, size_t length, int *flagsOut);
QEL_INTERNAL size_t QelConvertElementBytes(const char *text, size_t length, char *destination,
                                           int flags);
// Qel_DStringAppendElement for counted text.
QEL_INTERNAL void QelAppendElementBytes(Qel_DString *ds, const char *text, size_t length);
// The list format of `count` values in a block from QelAlloc, its length in
// *lengthOut: empty when it would be too long or refused by a limit (the refusal
// pending for the command).
QEL_INTERNAL char *QelMergeElements(uint32_t count, Value *const *items, size_t *lengthOut);
// The same over texts (each with a NUL after its last byte).
QEL_INTERNAL char *QelMergeTexts(size_t count, const std::string_view *texts, size_t *lengthOut);
// Qel_Concat of values, as a new value.
QEL_INTERNAL Value *QelConcatValues(int count, Value *const *values);

// lindex: leaves as the result the element of `list` that `index` names (nothing
// for an index before the first element or past the last), the element's own value
// when the list has its form. Like a command, expects an empty result on entry.
// QEL_OK, or QEL_ERROR with the message of the index or of a malformed list.
QEL_INTERNAL int QelListIndex(Qel_Interp *interp, Value *list, Value *index);

// llength: the number of elements of `list` (its list form made and kept when
// QelUseListForm says so). QEL_OK, or QEL_ERROR with the malformed list's message.
QEL_INTERNAL int QelListLength(Qel_Interp *interp, Value *list, int *countOut);

// Drops trailing white space that is not escaped by a backslash.
QEL_INTERNAL const char *QelTrimListEnd(const char *start, const char *end);
