// Words that go to the host's system calls as C strings: file names, programs and
// their arguments, host names. A NUL byte would end such a word there, so a word
// holding one is refused with a message instead of being cut.
#pragma once

#include "core/core.h"

#include <cstring>

inline bool QelHoldsNul(const char *bytes, size_t length) {
    return std::memchr(bytes, '\0', length) != nullptr;
}
inline bool QelHoldsNul(Value *word) {
    return QelHoldsNul(QelValueText(word), QelValueLength(word));
}

// Leaves before + "\"" + the bytes + "\"" + after in interp, each NUL of the bytes
// shown as "\0", and returns QEL_ERROR.
QEL_INTERNAL int QelNulWordFailure(Qel_Interp *interp, const char *before, const char *bytes,
                                   size_t length, const char *after);
inline int QelNulNameFailure(Qel_Interp *interp, const char *before, Value *name) {
    return QelNulWordFailure(interp, before, QelValueText(name), QelValueLength(name),
                             ": name holds a NUL byte");
}

// The value entry of a string command whose every word may reach the system (cd,
// glob, file, socket): a word holding a NUL fails with
// refusal + "\"" + word + "\": name holds a NUL byte"; otherwise the command runs on
// the words' texts.
template <Qel_CommandProc *Proc, const char *Refusal>
int QelSystemWordsCommand(void *data, Qel_Interp *interp, int objc, Value *const objv[]) {
    constexpr int inlineWords = 16;
    const char *inlineArgv[inlineWords + 1];
    const char **argv = objc <= inlineWords ? inlineArgv : new const char *[objc + 1];
    int code = QEL_OK;
    for (int i = 0; i < objc && code == QEL_OK; i++) {
        if (i > 0 && QelHoldsNul(objv[i])) code = QelNulNameFailure(interp, Refusal, objv[i]);
        argv[i] = QelValueText(objv[i]);
    }
    argv[objc] = nullptr;
    if (code == QEL_OK) code = Proc(data, interp, objc, argv);
    if (argv != inlineArgv) delete[] argv;
    return code;
}
