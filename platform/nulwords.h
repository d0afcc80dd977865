// Words that leave as C strings: file names, programs and their arguments and host
// names go to the host's system calls, channel names to the channel tables. A NUL
// byte would end such a word there, so a word holding one is refused with a message
// instead of being cut.
#pragma once

#include "core/core.h"

// Leaves before + "\"" + the bytes + "\"" + after in interp, each NUL of the bytes
// shown as "\0", and returns QEL_ERROR.
QEL_INTERNAL int QelNulWordFailure(Qel_Interp *interp, const char *before, const char *bytes,
                                   size_t length, const char *after);
inline int QelNulNameFailure(Qel_Interp *interp, const char *before, Value *name) {
    return QelNulWordFailure(interp, before, QelValueText(name), QelValueLength(name),
                             ": name holds a NUL byte");
}
// A channel name holding a NUL: Qel_GetChannel's message, for no channel has it.
inline int QelNulChannelFailure(Qel_Interp *interp, Value *name) {
    return QelNulWordFailure(interp, "can not find channel named ", QelValueText(name),
                             QelValueLength(name), "");
}

// Runs a string command on the texts of its words.
QEL_INTERNAL int QelRunOnTexts(Qel_CommandProc *proc, void *data, Qel_Interp *interp, int objc,
                               Value *const objv[]);

// The value entry of a string command whose every word may reach the system (cd,
// file, glob, load, socket, source): a word holding a NUL fails with
// refusal + "\"" + word + "\": name holds a NUL byte" instead of being cut.
template <Qel_CommandProc *Proc, const char *Refusal>
int QelSystemWordsCommand(void *data, Qel_Interp *interp, int objc, Value *const objv[]) {
    for (int i = 1; i < objc; i++) {
        if (QelHoldsNul(objv[i])) return QelNulNameFailure(interp, Refusal, objv[i]);
    }
    return QelRunOnTexts(Proc, data, interp, objc, objv);
}

// The value entry of a string command whose first `Channels` arguments name channels:
// a name holding a NUL names no channel (cut, it could name another one).
template <Qel_CommandProc *Proc, int Channels = 1>
int QelChannelWordsCommand(void *data, Qel_Interp *interp, int objc, Value *const objv[]) {
    for (int i = 1; i <= Channels && i < objc; i++) {
        if (QelHoldsNul(objv[i])) return QelNulChannelFailure(interp, objv[i]);
    }
    return QelRunOnTexts(Proc, data, interp, objc, objv);
}
