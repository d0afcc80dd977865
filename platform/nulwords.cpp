// Messages for words that cannot hold a NUL, and string commands run on value words.
#include "platform/nulwords.h"

#include <memory>
#include <string>

int QelNulWordFailure(Qel_Interp *interp, const char *before, const char *bytes, size_t length,
                      const char *after) {
    std::string shown;
    for (size_t i = 0; i < length; i++) {
        if (bytes[i] == '\0') shown += "\\0";
        else shown += bytes[i];
    }
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, before, "\"", shown.c_str(), "\"", after, nullptr);
    return QEL_ERROR;
}

int QelRunOnTexts(Qel_CommandProc *proc, void *data, Qel_Interp *interp, int objc,
                  Value *const objv[]) {
    constexpr int inlineWords = 16;
    const char *inlineArgv[inlineWords + 1];
    std::unique_ptr<const char *[]> grown;
    const char **argv = inlineArgv;
    if (objc > inlineWords) {
        grown.reset(new const char *[objc + 1]);
        argv = grown.get();
    }
    for (int i = 0; i < objc; i++) argv[i] = QelValueText(objv[i]);
    argv[objc] = nullptr;
    return proc(data, interp, objc, argv);
}
