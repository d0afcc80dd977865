// open: a channel on a file, or on a command pipeline when the name begins with "|".
#include "core/core.h"
#include "channels/channels.h"
#include "platform/nulwords.h"
#include "process/process.h"

#include <fcntl.h>
#include <vector>

namespace {

// `open "|command ..."`: the words after the bar run as a pipeline whose ends the
// access mode chooses. The words keep their byte counts, so that one holding a NUL
// is refused rather than cut.
Qel_Channel openPipeline(Qel_Interp *interp, Value *name, const char *access) {
    Value *words = QelNewValue(QelValueText(name) + 1, QelValueLength(name) - 1);
    QelHoldValue(words);
    Qel_Channel chan = nullptr;
    ValueList *list;
    int seekToEnd;
    int mode;
    if (QelGetListFromValue(interp, words, &list) == QEL_OK &&
        (mode = QelGetOpenMode(interp, access, &seekToEnd)) >= 0) {
        int flags;
        switch (mode & O_ACCMODE) {
        case O_RDONLY: flags = QEL_STD_OUTPUT | QEL_STD_ERROR; break;
        case O_WRONLY: flags = QEL_STD_INPUT | QEL_STD_ERROR; break;
        case O_RDWR: flags = QEL_STD_INPUT | QEL_STD_OUTPUT | QEL_STD_ERROR; break;
        default: Qel_Panic("Qel_OpenCmd: invalid mode value"); flags = 0; break;
        }
        int count = list ? static_cast<int>(list->count) : 0;
        std::vector<const char *> argv(count);
        std::vector<size_t> lengths(count);
        for (int i = 0; i < count; i++) {
            argv[i] = QelValueText(list->items[i]);
            lengths[i] = QelValueLength(list->items[i]);
        }
        chan = QelOpenPipelineChannel(interp, count, argv.data(), lengths.data(),
                                      flags | QEL_ENFORCE_MODE);
    }
    QelReleaseValueHold(words);
    return chan;
}

}  // namespace

int Qel_OpenCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    const char *argv0 = QelValueText(objv[0]);
    if (objc < 2 || objc > 4) return QelWrongArgs(interp, argv0, " fileName ?access? ?permissions?");
    const char *name = QelValueText(objv[1]);
    const char *access = objc > 2 ? QelValueText(objv[2]) : "r";
    if (objc > 2 && QelHoldsNul(objv[2])) {
        return QelNulWordFailure(interp, "illegal access mode ", access, QelValueLength(objv[2]),
                                 "");
    }
    int permissions = 0666;
    if (objc > 3 && QelGetIntFromValue(interp, objv[3], &permissions) != QEL_OK) return QEL_ERROR;
    Qel_Channel chan;
    if (name[0] == '|') {
        chan = openPipeline(interp, objv[1], access);
    } else if (QelHoldsNul(objv[1])) {
        return QelNulNameFailure(interp, "couldn't open ", objv[1]);
    } else {
        chan = Qel_OpenFileChannel(interp, name, access, permissions);
    }
    if (!chan) return QEL_ERROR;
    Qel_RegisterChannel(interp, chan);
    Qel_SetResult(interp, const_cast<char *>(Qel_GetChannelName(chan)), QEL_RESULT_VOLATILE);
    return QEL_OK;
}
