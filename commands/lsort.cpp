// lsort: sorts a list as strings, integers, reals or with a comparison script.
// The sorting state is process-wide, so a comparison script (or another
// interpreter) cannot start a second lsort while one runs.
#include "core/core.h"
#include "commands/commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum class SortMode { Ascii, Integer, Real, Command };

struct SortState {
    bool active = false;
    Qel_Interp *interp = nullptr;
    SortMode mode = SortMode::Ascii;
    bool decreasing = false;
    Qel_DString script;   // the comparison command, with room for two elements
    int scriptLength = 0; // length of the command itself
    int code = QEL_OK;    // first failure of a comparison, kept for lsort
    unsigned comparisons = 0; // made so far; the time limits are checked every 1024
};

SortState sorting;

int compareNumbers(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

// Reads a comparison script's result: an integer with base detection, leading
// white space allowed and nothing after it.
bool readComparison(const char *text, long *value) {
    char *end;
    *value = std::strtol(text, &end, 0);
    return end != text && *end == '\0';
}

int compareByCommand(const char *a, const char *b) {
    Qel_DString &script = sorting.script;
    Qel_DStringAppendElement(&script, a);
    Qel_DStringAppendElement(&script, b);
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

int compareElements(const char *a, const char *b) {
    if (sorting.code != QEL_OK) return 0;
    // A time limit ends the sort; the comparisons left then cost nothing.
    if ((++sorting.comparisons & 1023) == 0 && QelLimitTimeUp()) {
        sorting.code = QelLimitFailure(QelAsInterp(sorting.interp));
        return 0;
    }
    int order = 0;
    switch (sorting.mode) {
    case SortMode::Ascii:
        order = std::strcmp(a, b);
        break;
    case SortMode::Integer: {
        int x, y;
        if (Qel_GetInt(sorting.interp, a, &x) != QEL_OK || Qel_GetInt(sorting.interp, b, &y) != QEL_OK) {
            Qel_AddErrorInfo(sorting.interp, "\n    (converting list element from string to integer)");
            sorting.code = QEL_ERROR;
            return 0;
        }
        order = compareNumbers(x, y);
        break;
    }
    case SortMode::Real: {
        double x, y;
        if (Qel_GetDouble(sorting.interp, a, &x) != QEL_OK ||
            Qel_GetDouble(sorting.interp, b, &y) != QEL_OK) {
            Qel_AddErrorInfo(sorting.interp, "\n    (converting list element from string to real)");
            sorting.code = QEL_ERROR;
            return 0;
        }
        order = compareNumbers(x, y);
        break;
    }
    case SortMode::Command:
        order = compareByCommand(a, b);
        break;
    }
    return sorting.decreasing ? -order : order;
}

// A bottom-up merge sort: O(n log n), and every index stays in bounds whatever a
// comparison script answers. A failed comparison ends it after the pass.
void mergeSort(char **items, int count) {
    std::vector<char *> scratch(count);
    for (int width = 1; width < count && sorting.code == QEL_OK; width *= 2) {
        for (int left = 0; left < count; left += 2 * width) {
            int middle = std::min(left + width, count), right = std::min(left + 2 * width, count);
            int i = left, j = middle, k = left;
            while (i < middle && j < right)
                scratch[k++] = compareElements(items[j], items[i]) < 0 ? items[j++] : items[i++];
            while (i < middle) scratch[k++] = items[i++];
            while (j < right) scratch[k++] = items[j++];
        }
        std::memcpy(items, scratch.data(), sizeof(char *) * count);
    }
}

}  // namespace

int Qel_LsortCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 2) {
        return QelWrongArgs(interp, argv[0],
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
    for (int i = 1; i < argc - 1; i++) {
        const char *word = argv[i];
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
            if (i == argc - 2) {
                Qel_SetResult(interp,
                              const_cast<char *>("\"-command\" must be followed by comparison command"),
                              QEL_RESULT_STATIC);
                return QEL_ERROR;
            }
            command = argv[++i];
            mode = SortMode::Command;
            continue;
        }
        Qel_AppendResult(interp, "bad switch \"", word,
                         "\": must be -ascii, -integer, -real, -increasing -decreasing, or -command",
                         nullptr);
        return QEL_ERROR;
    }
    int count;
    char **elements;
    if (Qel_SplitList(interp, argv[argc - 1], &count, &elements) != QEL_OK) return QEL_ERROR;

    sorting.active = true;
    sorting.interp = interp;
    sorting.mode = mode;
    sorting.decreasing = decreasing;
    sorting.code = QEL_OK;
    Qel_DStringInit(&sorting.script);
    if (command) Qel_DStringAppend(&sorting.script, command, -1);
    sorting.scriptLength = sorting.script.textLength;

    mergeSort(elements, count);
    int code = sorting.code;
    if (code == QEL_OK) {
        Qel_ResetResult(interp);
        Qel_SetResult(interp, Qel_Merge(count, elements), QEL_RESULT_DYNAMIC);
    }
    QelFree(elements);
    Qel_DStringFree(&sorting.script);
    sorting.active = false;
    return code;
}
