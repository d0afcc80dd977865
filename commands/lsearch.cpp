// The lsearch command: the index of the first list element that matches a
// pattern exactly, as a glob pattern or as a regular expression.
#include "core/core.h"
#include "commands/commands.h"

#include <cstring>
#include <memory>

int Qel_LsearchCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 3 && argc != 4) return QelWrongArgs(interp, argv[0], " ?mode? list pattern");
    enum class Mode { Exact, Glob, Regexp } mode = Mode::Glob;
    if (argc == 4) {
        if (std::strcmp(argv[1], "-exact") == 0) {
            mode = Mode::Exact;
        } else if (std::strcmp(argv[1], "-glob") == 0) {
            mode = Mode::Glob;
        } else if (std::strcmp(argv[1], "-regexp") == 0) {
            mode = Mode::Regexp;
        } else {
            Qel_AppendResult(interp, "bad search mode \"", argv[1],
                             "\": must be -exact, -glob, or -regexp", nullptr);
            return QEL_ERROR;
        }
    }
    const char *pattern = argv[argc - 1];
    int count;
    char **elements;
    if (Qel_SplitList(interp, argv[argc - 2], &count, &elements) != QEL_OK) return QEL_ERROR;
    std::unique_ptr<char *, decltype(&QelFree)> hold(elements, QelFree);
    int found = -1;
    for (int i = 0; i < count && found < 0; i++) {
        int match = 0;
        switch (mode) {
        case Mode::Exact: match = std::strcmp(elements[i], pattern) == 0; break;
        case Mode::Glob: match = Qel_StringMatch(elements[i], pattern); break;
        case Mode::Regexp: match = Qel_RegExpMatch(interp, elements[i], pattern); break;
        }
        if (match < 0) return QEL_ERROR;
        if (match) found = i;
    }
    QelSetIntResult(interp, found);
    return QEL_OK;
}
