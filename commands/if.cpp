// The if command: tests each condition in turn and runs the script of the first
// one that holds, or the else script.
#include "commands/loop.h"
#include "core/core.h"
#include "commands/commands.h"

#include <cstring>

namespace {

int missingWord(Qel_Interp *interp, const char *what, Value *previous) {
    Qel_AppendResult(interp, "wrong # args: no ", what, " \"", QelValueText(previous),
                     "\" argument", nullptr);
    return QEL_ERROR;
}

// Most words are not keywords: the first character usually tells, without a call.
bool isKeyword(Value *word, const char *keyword) {
    const char *text = QelValueText(word);
    return text[0] == keyword[0] && std::strcmp(text, keyword) == 0;
}

}  // namespace

QEL_VALUE_COMMAND(Qel_IfCmd) {
    int i = 1;
    for (;;) {
        if (i >= objc) return missingWord(interp, "expression after", objv[i - 1]);
        int holds;
        int code = QelTestCondition(interp, objv[i], &holds);
        if (code != QEL_OK) return code;
        if (++i >= objc) return missingWord(interp, "script following", objv[i - 1]);
        if (isKeyword(objv[i], "then") && ++i >= objc) {
            return missingWord(interp, "script following", objv[i - 1]);
        }
        if (holds) return QelEvalValue(interp, objv[i]);
        if (++i >= objc) {
            Qel_ResetResult(interp);
            return QEL_OK;
        }
        if (!isKeyword(objv[i], "elseif")) break;
        i++;
    }
    // The word after the last false script is the else script, with or without
    // the keyword; anything after it is ignored.
    if (isKeyword(objv[i], "else") && ++i >= objc) {
        return missingWord(interp, "script following", objv[i - 1]);
    }
    return QelEvalValue(interp, objv[i]);
}
