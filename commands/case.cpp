// The case command, the older glob-only form of switch: each body may stand
// after a list of patterns, and a "default" pattern applies when none matches.
#include "commands/arms.h"
#include "core/core.h"
#include "commands/commands.h"

#include <string_view>

namespace {

bool hasSpaceOrBackslash(Value *word) {
    for (char c : QelValueBytes(word)) {
        if (c == '\\' || QelIsSpace(c)) return true;
    }
    return false;
}

bool globMatches(Value *string, Value *pattern) {
    return QelStringMatchBytes(QelValueText(string), QelValueLength(string), QelValueText(pattern),
                               QelValueLength(pattern));
}

// 1 if string glob-matches an element of the list of patterns, 0 if none does,
// -1 when the word is no list.
int matchesAnyOf(Qel_Interp *interp, Value *string, Value *patternList) {
    ValueList *patterns;
    if (QelGetListFromValue(interp, patternList, &patterns) != QEL_OK) return -1;
    for (uint32_t i = 0; i < patterns->count; i++) {
        if (globMatches(string, patterns->items[i])) return 1;
    }
    return 0;
}

}  // namespace

// The words are values: the one word holding every pattern and body is split once,
// from its list form (kept with the value), and a body is found parsed by its
// value's identity.
QEL_VALUE_COMMAND(Qel_CaseCmd) {
    if (objc < 3) {
        return QelWrongArgs(interp, QelValueText(objv[0]),
                            " string ?in? patList body ... ?default body?");
    }
    Value *string = objv[1];
    int first = QelValueBytes(objv[2]) == "in" ? 3 : 2;
    Value *const *arms = objv + first;
    int count = objc - first;
    if (count == 1) {
        ValueList *list;
        if (QelGetListFromValue(interp, arms[0], &list) != QEL_OK) return QEL_ERROR;
        arms = list->items;
        count = static_cast<int>(list->count);
    }

    int chosen = -1;   // pattern word whose body runs
    int fallback = -1; // the "default" pattern word, if any
    for (int p = 0; p < count && chosen < 0; p += 2) {
        if (p + 1 == count) {
            Qel_SetResult(interp, const_cast<char *>("extra case pattern with no body"),
                          QEL_RESULT_STATIC);
            return QEL_ERROR;
        }
        Value *pattern = arms[p];
        if (!hasSpaceOrBackslash(pattern)) {
            if (QelValueBytes(pattern) == "default") fallback = p;
            if (globMatches(string, pattern)) chosen = p;
            continue;
        }
        int match = matchesAnyOf(interp, string, pattern);
        if (match < 0) return QEL_ERROR;
        if (match) chosen = p;
    }
    if (chosen < 0) chosen = fallback;
    if (chosen < 0) return QEL_OK;
    return QelRunArm(interp, QelValueText(arms[chosen]), arms[chosen + 1]);
}
