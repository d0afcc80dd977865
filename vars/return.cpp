// return, and carrying what it requested out of a procedure or a script: the
// completion code, and for errors the errorCode and errorInfo it was given.
#include "core/core.h"
#include "vars/vars.h"

#include <cstring>

namespace {

// Parses the options of return and parks the requested code and error texts in the interpreter, as
// QelAlloc copies it owns. The command itself completes with QEL_RETURN; QelUpdateReturnInfo later
// swaps that for the parked code when a procedure body ends.
char *copyText(const char *text) {
    size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(QelAlloc(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

int completionCode(Qel_Interp *interp, const char *word, int *code) {
    static const char *const names[] = {"ok", "error", "return", "break", "continue"};
    for (int i = 0; i < 5; i++) {
        // The position is the code, so "break" gives 3; the list must keep the order of the
        // completion codes.
        if (std::strcmp(word, names[i]) == 0) {
            *code = i;
            return QEL_OK;
        }
    }
    if (Qel_GetInt(nullptr, word, code) == QEL_OK) return QEL_OK;
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "bad completion code \"", word,
                     "\": must be ok, error, return, break, continue, or an integer", nullptr);
    return QEL_ERROR;
}

}  // namespace

// The value returned becomes the result as it is, shared.
QEL_VALUE_COMMAND(Qel_ReturnCmd) {
    Interp *ip = QelAsInterp(interp);
    QelFree(ip->returnErrorInfo);
    QelFree(ip->returnErrorCode);
    // Cleared at once, so that an early error below leaves no pointer to freed text.
    ip->returnErrorInfo = ip->returnErrorCode = nullptr;
    int code = QEL_OK;
    int i = 1;
    // Takes words in pairs while two remain: "return -code error msg" uses one pair and leaves msg
    // as the value, while "return -code" alone returns the text "-code".
    for (; objc - i > 1; i += 2) {
        const char *option = QelValueText(objv[i]), *value = QelValueText(objv[i + 1]);
        if (std::strcmp(option, "-code") == 0) {
            if (completionCode(interp, value, &code) != QEL_OK) return QEL_ERROR;
        } else if (std::strcmp(option, "-errorinfo") == 0) {
            QelFree(ip->returnErrorInfo);
            ip->returnErrorInfo = copyText(value);
        } else if (std::strcmp(option, "-errorcode") == 0) {
            QelFree(ip->returnErrorCode);
            ip->returnErrorCode = copyText(value);
        } else {
            Qel_AppendResult(interp, "bad option \"", option,
                             ": must be -code, -errorcode, or -errorinfo", nullptr);
            return QEL_ERROR;
        }
    }
    if (i == objc - 1) QelSetResultValue(interp, objv[i]);
    ip->returnCode = code;
    return QEL_RETURN;
}
