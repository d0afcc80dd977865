// The if command: tests each condition in turn and runs the script of the first
// one that holds, or the else script.
#include "core/core.h"
#include "commands/commands.h"

#include <cstring>

namespace {

int missingWord(Qel_Interp *interp, const char *what, const char *previous) {
    Qel_AppendResult(interp, "wrong # args: no ", what, " \"", previous, "\" argument", nullptr);
    return QEL_ERROR;
}

// Most words are not keywords: the first character usually tells, without a call.
bool isKeyword(const char *word, const char *keyword) {
    return word[0] == keyword[0] && std::strcmp(word, keyword) == 0;
}

}  // namespace

int Qel_IfCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    int i = 1;
    for (;;) {
        if (i >= argc) return missingWord(interp, "expression after", argv[i - 1]);
        int holds;
        int code = Qel_ExprBoolean(interp, argv[i], &holds);
        if (code != QEL_OK) return code;
        if (++i >= argc) return missingWord(interp, "script following", argv[i - 1]);
        if (isKeyword(argv[i], "then") && ++i >= argc) {
            return missingWord(interp, "script following", argv[i - 1]);
        }
        if (holds) return Qel_Eval(interp, argv[i]);
        if (++i >= argc) {
            Qel_ResetResult(interp);
            return QEL_OK;
        }
        if (!isKeyword(argv[i], "elseif")) break;
        i++;
    }
    // The word after the last false script is the else script, with or without
    // the keyword; anything after it is ignored.
    if (isKeyword(argv[i], "else") && ++i >= argc) {
        return missingWord(interp, "script following", argv[i - 1]);
    }
    return Qel_Eval(interp, argv[i]);
}
