// lsort: sorts a list as strings, integers, reals or with a comparison script.
// The sorting state is process-wide, so a comparison script (or another
// interpreter) cannot start a second lsort while one runs.
#include "core/core.h"
#include "core/list.h"
#include "commands/commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Qel_LsortCmd parses the switches, splits the list, fills `sorting` and runs mergeSort over the
// array of element pointers; the reordered pointers are then merged back into a list. mergeSort
// hands its comparator no context, so compareElements and compareByCommand read the mode,
// interpreter and script from `sorting`. They have no error return either: a failure goes into
// sorting.code, the pair counts as equal, and lsort returns that code when the merge has run out.
enum class SortMode { Ascii, Integer, Real, Command };

struct SortState {
    bool active = false;
    Qel_Interp *interp = nullptr;
    SortMode mode = SortMode::Ascii;
    bool decreasing = false;
    Qel_DString script;   // the comparison command, with room for two elements
    int scriptLength = 0; // length of the command itself
    int code = QEL_OK;    // first failure of a comparison, kept for lsort
    ValueList *values = nullptr; // the list's elements, when it had them as values
    unsigned comparisons = 0; // made so far; the time limits are checked every 1024
};

SortState sorting;

int compareNumbers(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

// Reads a comparison script's result: an integer with base detection, leading
// white space allowed and nothing after it.
bool readComparison(const char *text, long *value) {
    char *end;
    *value = std::strtol(text, &end, 0);
    // The first test rejects text without a number, such as an empty result, where strtol leaves
    // end at the start; the second rejects "1 " and "1.5".
    return end != text && *end == '\0';
}

int compareByCommand(std::string_view a, std::string_view b) {
    Qel_DString &script = sorting.script;
    QelAppendElementBytes(&script, a.data(), a.size());
    QelAppendElementBytes(&script, b.data(), b.size());
    int code = Qel_Eval(sorting.interp, script.text);
    Qel_DStringSetLength(&script, sorting.scriptLength);
    if (code != QEL_OK) {
        Qel_AddErrorInfo(sorting.interp, "\n    (user-defined comparison command)");
        sorting.code = code;
        return 0;
    }
    long value;
    if (!readComparison(sorting.interp->resultString, &value)) {
        Qel_ResetResult(sorting.interp);
        Qel_SetResult(sorting.interp,
                      const_cast<char *>("comparison command returned non-numeric result"),
                      QEL_RESULT_STATIC);
        sorting.code = QEL_ERROR;
        return 0;
    }
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

// Counts a comparison; true when the sort is to stop: a comparison failed, or a time
// limit was reached (checked every 1024 comparisons). The comparisons left then
// answer "equal" and cost nothing.
bool sortStopped() {
    if (sorting.code != QEL_OK) return true;
    if ((++sorting.comparisons & 1023) == 0 && QelLimitTimeUp()) {
        sorting.code = QelLimitFailure(QelAsInterp(sorting.interp));
        return true;
    }
    return false;
}

// Bytes compare unsigned, a NUL as 0. strcmp orders the texts the same way up to the
// first NUL they share; only texts equal that far need the counted comparison.
int compareBytes(std::string_view a, std::string_view b) {
    int order = std::strcmp(a.data(), b.data());
    return order != 0 ? order : a.compare(b);
}

int directed(int order) { return sorting.decreasing ? -order : order; }

// An element being sorted: its text, and its place in the list, whose value is
// sorting.values' item there when the list had its elements as values (their
// number forms are then read once and kept). Small, as the sort moves it often.
struct Entry {
    const char *text; // with a NUL after it
    uint32_t length;
    uint32_t index;
    std::string_view bytes() const { return {text, length}; }
};

Value *valueOf(const Entry &e) { return sorting.values ? sorting.values->items[e.index] : nullptr; }

// A piece of a split text with a NUL inside is no number: read as a value, it says so.
template <typename Number>
bool readPiece(Qel_Interp *interp, const Entry &e, Number *number,
               int (*fromValue)(Qel_Interp *, Value *, Number *),
               int (*fromText)(Qel_Interp *, const char *, Number *)) {
    if (!QelHoldsNul(e.text, e.length)) return fromText(interp, e.text, number) == QEL_OK;
    Value *piece = QelNewValue(e.text, e.length);
    QelHoldValue(piece);
    int code = fromValue(interp, piece, number);
    QelReleaseValueHold(piece);
    return code == QEL_OK;
}

bool readInt(Qel_Interp *interp, const Entry &e, int *number) {
    if (Value *value = valueOf(e)) return QelGetIntFromValue(interp, value, number) == QEL_OK;
    return readPiece(interp, e, number, QelGetIntFromValue, Qel_GetInt);
}

bool readReal(Qel_Interp *interp, const Entry &e, double *number) {
    if (Value *value = valueOf(e)) return QelGetDoubleFromValue(interp, value, number) == QEL_OK;
    return readPiece(interp, e, number, QelGetDoubleFromValue, Qel_GetDouble);
}

// Compares two elements by the sort's mode, reporting an element that is no number.
int compareElements(const Entry &a, const Entry &b) {
    if (sortStopped()) return 0;
    int order = 0;
    switch (sorting.mode) {
    case SortMode::Ascii:
        order = compareBytes(a.bytes(), b.bytes());
        break;
    case SortMode::Integer: {
        int x, y;
        if (!readInt(sorting.interp, a, &x) || !readInt(sorting.interp, b, &y)) {
            Qel_AddErrorInfo(sorting.interp, "\n    (converting list element from string to integer)");
            sorting.code = QEL_ERROR;
            return 0;
        }
        order = compareNumbers(x, y);
        break;
    }
    case SortMode::Real: {
        double x, y;
        if (!readReal(sorting.interp, a, &x) || !readReal(sorting.interp, b, &y)) {
            Qel_AddErrorInfo(sorting.interp, "\n    (converting list element from string to real)");
            sorting.code = QEL_ERROR;
            return 0;
        }
        order = compareNumbers(x, y);
        break;
    }
    case SortMode::Command:
        order = compareByCommand(a.bytes(), b.bytes());
        break;
    }
    return directed(order);
}

// A bottom-up merge sort: O(n log n), stable, and every index stays in bounds
// whatever a comparison script answers. A failed comparison ends it after the pass.
template <typename Item, typename Compare>
void mergeSort(std::vector<Item> &items, Compare compare) {
    size_t count = items.size();
    std::vector<Item> scratch(count);
    for (size_t width = 1; width < count && sorting.code == QEL_OK; width *= 2) {
        for (size_t left = 0; left < count; left += 2 * width) {
            size_t middle = std::min(left + width, count), right = std::min(left + 2 * width, count);
            size_t i = left, j = middle, k = left;
            while (i < middle && j < right)
                scratch[k++] = compare(items[j], items[i]) < 0 ? items[j++] : items[i++];
            while (i < middle) scratch[k++] = items[i++];
            while (j < right) scratch[k++] = items[j++];
        }
        items.swap(scratch);
    }
}

// An element with the number it sorts by, read once before the sort.
template <typename Key>
struct Keyed {
    Key key;
    Entry entry;
};

// Sorts by numbers read once from each element. False, with nothing done, when an
// element is no number: the comparisons then report it, in the order they meet it.
template <typename Key>
bool sortByNumbers(std::vector<Entry> &entries, bool (*read)(Qel_Interp *, const Entry &, Key *)) {
    std::vector<Keyed<Key>> keyed(entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        if (!read(nullptr, entries[i], &keyed[i].key)) return false;
        keyed[i].entry = entries[i];
    }
    mergeSort(keyed, [](const Keyed<Key> &a, const Keyed<Key> &b) {
        if (sortStopped()) return 0;
        return directed(a.key < b.key ? -1 : b.key < a.key ? 1 : 0);
    });
    for (size_t i = 0; i < entries.size(); i++) entries[i] = keyed[i].entry;
    return true;
}

void sortEntries(std::vector<Entry> &entries) {
    if (sorting.mode == SortMode::Integer && sortByNumbers<int>(entries, readInt)) return;
    if (sorting.mode == SortMode::Real && sortByNumbers<double>(entries, readReal)) return;
    mergeSort(entries, compareElements);
}

// The entries to sort, from the list's elements: with their values when the list
// has its form.
std::vector<Entry> listEntries(const ListTexts &list) {
    std::vector<Entry> entries(list.texts.size());
    for (size_t i = 0; i < entries.size(); i++) {
        entries[i] = {list.texts[i].data(), uint32_t(list.texts[i].size()), uint32_t(i)};
    }
    return entries;
}

// The sorted list as the result: a list of the element values, or the list format of
// the pieces.
void setSortedResult(Qel_Interp *interp, const std::vector<Entry> &entries, bool values) {
    Qel_ResetResult(interp);
    if (values) {
        std::vector<Value *> elements;
        elements.reserve(entries.size());
        for (const Entry &e : entries) elements.push_back(valueOf(e));
        QelSetResultValue(interp, QelNewListValue(elements.size(), elements.data()));
        return;
    }
    std::vector<std::string_view> texts;
    texts.reserve(entries.size());
    for (const Entry &e : entries) texts.push_back(e.bytes());
    size_t length;
    // The list format holds no NUL, so it makes a whole C-string result.
    Qel_SetResult(interp, QelMergeTexts(texts.size(), texts.data(), &length), QEL_RESULT_DYNAMIC);
}

}  // namespace

int Qel_LsortCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc < 2) {
        return QelWrongArgs(interp, QelValueText(objv[0]),
                            " ?-ascii? ?-integer? ?-real? ?-increasing? ?-decreasing? "
                            "?-command string? list");
    }
    if (sorting.active) {
        Qel_SetResult(interp, const_cast<char *>("can't invoke \"lsort\" recursively"),
                      QEL_RESULT_STATIC);
        return QEL_ERROR;
    }
    SortMode mode = SortMode::Ascii;
    bool decreasing = false;
    const char *command = nullptr;
    for (int i = 1; i < objc - 1; i++) {
        const char *word = QelValueText(objv[i]);
        if (std::strlen(word) < 2) {
            // falls through to the bad switch message below
        } else if (QelMatchesOption(word, "-ascii", 2)) {
            mode = SortMode::Ascii;
            continue;
        } else if (QelMatchesOption(word, "-integer", 4)) {
            mode = SortMode::Integer;
            continue;
        } else if (QelMatchesOption(word, "-real", 2)) {
            mode = SortMode::Real;
            continue;
        } else if (QelMatchesOption(word, "-increasing", 4)) {
            decreasing = false;
            continue;
        } else if (QelMatchesOption(word, "-decreasing", 2)) {
            decreasing = true;
            continue;
        } else if (QelMatchesOption(word, "-command", 2)) {
            if (i == objc - 2) {
                Qel_SetResult(interp,
                              const_cast<char *>("\"-command\" must be followed by comparison command"),
                              QEL_RESULT_STATIC);
                return QEL_ERROR;
            }
            command = QelValueText(objv[++i]);
            mode = SortMode::Command;
            continue;
        }
        Qel_AppendResult(interp, "bad switch \"", word,
                         "\": must be -ascii, -integer, -real, -increasing -decreasing, or -command",
                         nullptr);
        return QEL_ERROR;
    }
    // The list is held while it sorts, so that a comparison script that changes the
    // variable holding it changes a copy and the elements stay.
    Value *listValue = objv[objc - 1];
    ListTexts list;
    if (QelGetListTexts(interp, listValue, &list) != QEL_OK) return QEL_ERROR;
    std::vector<Entry> entries = listEntries(list);
    QelHoldValue(listValue);

    sorting.active = true;
    sorting.interp = interp;
    sorting.values = list.elements;
    sorting.mode = mode;
    sorting.decreasing = decreasing;
    sorting.code = QEL_OK;
    Qel_DStringInit(&sorting.script);
    if (command) Qel_DStringAppend(&sorting.script, command, -1);
    sorting.scriptLength = sorting.script.textLength;

    sortEntries(entries);
    int code = sorting.code;
    if (code == QEL_OK) setSortedResult(interp, entries, list.elements != nullptr);
    QelReleaseValueHold(listValue);
    Qel_DStringFree(&sorting.script);
    sorting.values = nullptr;
    sorting.active = false;
    return code;
}
