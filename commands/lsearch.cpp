// The lsearch command: the index of the first list element that matches a
// pattern exactly, as a glob pattern or as a regular expression.
#include "core/core.h"
#include "core/list.h"
#include "commands/commands.h"
#include "regexp/regexp.h"

#include <cstring>
#include <string_view>

// Settles the mode first, glob when no switch is given, then splits the list and tries its
// elements in order up to the first match. The result is that element's index, or -1 with QEL_OK
// when none matches.
int Qel_LsearchCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc != 3 && objc != 4) return QelWrongArgs(interp, QelValueText(objv[0]), " ?mode? list pattern");
    enum class Mode { Exact, Glob, Regexp } mode = Mode::Glob;
    if (objc == 4) {
        const char *word = QelValueText(objv[1]);
        // The mode word must be spelled in full: "-ex" is an error.
        if (std::strcmp(word, "-exact") == 0) {
            mode = Mode::Exact;
        } else if (std::strcmp(word, "-glob") == 0) {
            mode = Mode::Glob;
        } else if (std::strcmp(word, "-regexp") == 0) {
            mode = Mode::Regexp;
        } else {
            Qel_AppendResult(interp, "bad search mode \"", word,
                             "\": must be -exact, -glob, or -regexp", nullptr);
            return QEL_ERROR;
        }
    }
    // Counting from the end serves both forms: the pattern is objv[2] of three words and objv[3]
    // of four, with the list just before it.
    std::string_view pattern = QelValueBytes(objv[objc - 1]);
    ListTexts list;
    if (QelGetListTexts(interp, objv[objc - 2], &list) != QEL_OK) return QEL_ERROR;
    int found = -1;
    for (size_t i = 0; i < list.texts.size() && found < 0; i++) {
        std::string_view text = list.texts[i];
        int match = 0;
        switch (mode) {
        case Mode::Exact: match = text == pattern; break;
        case Mode::Glob:
            match = QelStringMatchBytes(text.data(), text.size(), pattern.data(), pattern.size());
            break;
        case Mode::Regexp:
            match = QelRegExpMatchBytes(interp, text.data(), text.size(), pattern.data(), pattern.size());
            break;
        }
        // A negative match is a failure and must be tested first: being nonzero, it would pass the
        // next line as a match.
        if (match < 0) return QEL_ERROR;
        if (match) found = int(i);
    }
    QelSetIntResultValue(interp, found);
    return QEL_OK;
}
