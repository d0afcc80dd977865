// What the channel commands share: the channel argument with its access check, and
// failure messages that end with the POSIX error.
#pragma once

#include "qel.h"

// The channel registered under name, which must be open for `need` (QEL_MASK_READ,
// QEL_MASK_WRITE or 0); null with a message otherwise.
inline Qel_Channel QelChannelArgument(Qel_Interp *interp, const char *name, int need) {
    int mode;
    Qel_Channel chan = Qel_GetChannel(interp, name, &mode);
    if (chan && (mode & need) != need) {
        Qel_AppendResult(interp, "channel \"", name, "\" wasn't opened for ",
                         need == QEL_MASK_READ ? "reading" : "writing", nullptr);
        return nullptr;
    }
    return chan;
}

// "error reading \"NAME\": " and the message of errno; sets errorCode.
inline int QelPosixFailure(Qel_Interp *interp, const char *what, const char *name) {
    Qel_AppendResult(interp, what, " \"", name, "\": ", Qel_PosixError(interp), nullptr);
    return QEL_ERROR;
}
