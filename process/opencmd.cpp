// open: a channel on a file, or on a command pipeline when the name begins with "|".
#include "core/core.h"
#include "channels/channels.h"
#include "process/process.h"

#include <fcntl.h>

namespace {

// `open "|command ..."`: the words after the bar run as a pipeline whose ends the
// access mode chooses.
Qel_Channel openPipeline(Qel_Interp *interp, const char *words, const char *access) {
    int count;
    char **argv;
    if (Qel_SplitList(interp, words, &count, &argv) != QEL_OK) return nullptr;
    int seekToEnd;
    int mode = QelGetOpenMode(interp, access, &seekToEnd);
    Qel_Channel chan = nullptr;
    if (mode >= 0) {
        int flags;
        switch (mode & O_ACCMODE) {
        case O_RDONLY: flags = QEL_STD_OUTPUT | QEL_STD_ERROR; break;
        case O_WRONLY: flags = QEL_STD_INPUT | QEL_STD_ERROR; break;
        case O_RDWR: flags = QEL_STD_INPUT | QEL_STD_OUTPUT | QEL_STD_ERROR; break;
        default: Qel_Panic("Qel_OpenCmd: invalid mode value"); flags = 0; break;
        }
        chan = Qel_OpenCommandChannel(interp, count, const_cast<const char **>(argv),
                                      flags | QEL_ENFORCE_MODE);
    }
    QelFree(argv);
    return chan;
}

}  // namespace

int Qel_OpenCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 2 || argc > 4) return QelWrongArgs(interp, argv[0], " fileName ?access? ?permissions?");
    const char *access = argc > 2 ? argv[2] : "r";
    int permissions = 0666;
    if (argc > 3 && Qel_GetInt(interp, argv[3], &permissions) != QEL_OK) return QEL_ERROR;
    Qel_Channel chan = argv[1][0] == '|' ? openPipeline(interp, argv[1] + 1, access)
                                         : Qel_OpenFileChannel(interp, argv[1], access, permissions);
    if (!chan) return QEL_ERROR;
    Qel_RegisterChannel(interp, chan);
    Qel_SetResult(interp, const_cast<char *>(Qel_GetChannelName(chan)), QEL_RESULT_VOLATILE);
    return QEL_OK;
}
