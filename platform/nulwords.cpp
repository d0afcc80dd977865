// Messages for words that cannot hold a NUL, and string commands run on value words.
#include "platform/nulwords.h"

#include "core/usage.h"
#include "core/words.h"

#include <string>

int QelNulWordFailure(Qel_Interp *interp, const char *before, const char *bytes, size_t length,
                      const char *after) {
    std::string shown;
    QelAppendShown(shown, bytes, length);
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, before, "\"", shown.c_str(), "\"", after, nullptr);
    return QEL_ERROR;
}

int QelRunOnTexts(Qel_CommandProc *proc, void *data, Qel_Interp *interp, int objc,
                  Value *const objv[]) {
    StringWords words;
    return proc(data, interp, objc, words.texts(objc, objv));
}
