// The switch command: matches a string against exact, glob or regular-expression
// patterns and runs the body of the first that matches; a body of "-" falls
// through to the next pattern's body.
#include "commands/arms.h"
#include "core/core.h"
#include "commands/commands.h"

#include <cstring>

namespace {

enum class MatchMode { Exact, Glob, Regexp };

// 1 if string matches pattern under mode, 0 if not, -1 for a bad pattern.
int matches(Qel_Interp *interp, MatchMode mode, const char *string, const char *pattern) {
    switch (mode) {
    case MatchMode::Exact: return std::strcmp(string, pattern) == 0;
    case MatchMode::Glob: return Qel_StringMatch(string, pattern);
    case MatchMode::Regexp: return Qel_RegExpMatch(interp, string, pattern);
    }
    return 0;
}

}  // namespace

int Qel_SwitchCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    MatchMode mode = MatchMode::Exact;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const char *option = argv[i];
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
    if (argc - i < 2) {
        return QelWrongArgs(interp, argv[0],
                            " ?switches? string pattern body ... ?default body?");
    }
    const char *string = argv[i];
    ArmWords arms;
    if (!arms.init(interp, argc - i - 1, argv + i + 1)) return QEL_ERROR;

    for (int p = 0; p < arms.count(); p += 2) {
        if (p + 1 == arms.count()) {
            Qel_SetResult(interp, const_cast<char *>("extra switch pattern with no body"),
                          QEL_RESULT_STATIC);
            return QEL_ERROR;
        }
        int match = 1;
        if (std::strcmp(arms[p], "default") != 0 || p + 2 < arms.count()) {
            match = matches(interp, mode, string, arms[p]);
            if (match < 0) return QEL_ERROR;
        }
        if (!match) continue;
        // A body of "-" falls through to the body of the next pattern.
        int body = p + 1;
        while (std::strcmp(arms[body], "-") == 0) {
            body += 2;
            if (body >= arms.count()) {
                Qel_AppendResult(interp, "no body specified for pattern \"", arms[p], "\"",
                                 nullptr);
                return QEL_ERROR;
            }
        }
        return QelRunArm(interp, arms[p], arms[body]);
    }
    return QEL_OK;
}
