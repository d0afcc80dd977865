// The case command, the older glob-only form of switch: each body may stand
// after a list of patterns, and a "default" pattern applies when none matches.
#include "commands/arms.h"
#include "core/core.h"
#include "commands/commands.h"

#include <cstring>
#include <memory>

namespace {

bool hasSpaceOrBackslash(const char *text) {
    for (; *text; text++) {
        if (*text == '\\' || QelIsSpace(*text)) return true;
    }
    return false;
}

// 1 if string glob-matches an element of the list of patterns, 0 if none does,
// -1 when the word is no list.
int matchesAnyOf(Qel_Interp *interp, const char *string, const char *patternList) {
    int count;
    char **patterns;
    if (Qel_SplitList(interp, patternList, &count, &patterns) != QEL_OK) return -1;
    std::unique_ptr<char *, decltype(&QelFree)> hold(patterns, QelFree);
    for (int i = 0; i < count; i++) {
        if (Qel_StringMatch(string, patterns[i])) return 1;
    }
    return 0;
}

}  // namespace

int Qel_CaseCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 3) {
        return QelWrongArgs(interp, argv[0], " string ?in? patList body ... ?default body?");
    }
    const char *string = argv[1];
    int first = std::strcmp(argv[2], "in") == 0 ? 3 : 2;
    ArmWords arms;
    if (!arms.init(interp, argc - first, argv + first)) return QEL_ERROR;

    int chosen = -1;   // pattern word whose body runs
    int fallback = -1; // the "default" pattern word, if any
    for (int p = 0; p < arms.count() && chosen < 0; p += 2) {
        if (p + 1 == arms.count()) {
            Qel_SetResult(interp, const_cast<char *>("extra case pattern with no body"),
                          QEL_RESULT_STATIC);
            return QEL_ERROR;
        }
        const char *pattern = arms[p];
        if (!hasSpaceOrBackslash(pattern)) {
            if (std::strcmp(pattern, "default") == 0) fallback = p;
            if (Qel_StringMatch(string, pattern)) chosen = p;
            continue;
        }
        int match = matchesAnyOf(interp, string, pattern);
        if (match < 0) return QEL_ERROR;
        if (match) chosen = p;
    }
    if (chosen < 0) chosen = fallback;
    if (chosen < 0) return QEL_OK;
    return QelRunArm(interp, arms[chosen], arms[chosen + 1]);
}
