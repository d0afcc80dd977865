// The switch command: matches a string against exact, glob or regular-expression
// patterns and runs the body of the first that matches; a body of "-" falls
// through to the next pattern's body. The patterns and bodies are values: a list
// of them given as one word is split once, and a body is found parsed by its
// value's identity.
#include "commands/arms.h"
#include "core/core.h"
#include "commands/commands.h"
#include "regexp/regexp.h"

#include <cstring>
#include <string_view>

namespace {

enum class MatchMode { Exact, Glob, Regexp };

// 1 if string matches pattern under mode, 0 if not, -1 for a bad pattern.
int matches(Qel_Interp *interp, MatchMode mode, Value *string, Value *pattern) {
    switch (mode) {
    case MatchMode::Exact: return QelValueBytes(string) == QelValueBytes(pattern);
    case MatchMode::Glob:
        return QelStringMatchBytes(QelValueText(string), QelValueLength(string), QelValueText(pattern),
                                   QelValueLength(pattern));
    case MatchMode::Regexp:
        return QelRegExpMatchBytes(interp, QelValueText(string), QelValueLength(string),
                                   QelValueText(pattern), QelValueLength(pattern));
    }
    return 0;
}

}  // namespace

QEL_VALUE_COMMAND(Qel_SwitchCmd) {
    MatchMode mode = MatchMode::Exact;
    int i = 1;
    for (; i < objc && QelValueText(objv[i])[0] == '-'; i++) {
        const char *option = QelValueText(objv[i]);
        if (std::strcmp(option, "-exact") == 0) {
            mode = MatchMode::Exact;
        } else if (std::strcmp(option, "-glob") == 0) {
            mode = MatchMode::Glob;
        } else if (std::strcmp(option, "-regexp") == 0) {
            mode = MatchMode::Regexp;
        } else if (std::strcmp(option, "--") == 0) {
            i++;
            break;
        } else {
            Qel_AppendResult(interp, "bad option \"", option,
                             "\": should be -exact, -glob, -regexp, or --", nullptr);
            return QEL_ERROR;
        }
    }
    if (objc - i < 2) {
        return QelWrongArgs(interp, QelValueText(objv[0]),
                            " ?switches? string pattern body ... ?default body?");
    }
    Value *string = objv[i];
    // The pattern/body words: the remaining words, or the elements of the one
    // remaining word, read from its list form (kept with the value).
    Value *const *arms = objv + i + 1;
    int count = objc - i - 1;
    if (count == 1) {
        ValueList *list;
        if (QelGetListFromValue(interp, arms[0], &list) != QEL_OK) return QEL_ERROR;
        arms = list->items;
        count = static_cast<int>(list->count);
    }

    for (int p = 0; p < count; p += 2) {
        if (p + 1 == count) {
            Qel_SetResult(interp, const_cast<char *>("extra switch pattern with no body"),
                          QEL_RESULT_STATIC);
            return QEL_ERROR;
        }
        const char *pattern = QelValueText(arms[p]);
        int match = 1;
        if (QelValueBytes(arms[p]) != "default" || p + 2 < count) {
            match = matches(interp, mode, string, arms[p]);
            if (match < 0) return QEL_ERROR;
        }
        if (!match) continue;
        // A body of "-" falls through to the body of the next pattern.
        int body = p + 1;
        while (QelValueBytes(arms[body]) == "-") {
            body += 2;
            if (body >= count) {
                Qel_AppendResult(interp, "no body specified for pattern \"", pattern, "\"",
                                 nullptr);
                return QEL_ERROR;
            }
        }
        return QelRunArm(interp, pattern, arms[body]);
    }
    return QEL_OK;
}
