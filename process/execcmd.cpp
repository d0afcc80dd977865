// The exec and pid commands: running a pipeline to completion and collecting its
// output, or starting it in the background, and the process ids behind channels.
#include "platform/nulwords.h"
#include "process/pipechannel.h"
#include "process/process.h"

#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int readChunk = 4096;

// "exec ... &": the processes run on; the result lists them.
int RunInBackground(Qel_Interp *interp, int argc, const char **argv, const size_t *lengths) {
    Qel_Channel chan = QelOpenPipelineChannel(interp, argc, argv, lengths, 0);
    if (!chan) return QEL_ERROR;
    QelGetAndDetachPids(interp, chan);
    return Qel_Close(interp, chan);
}

// Reads the channel's output to its end into text; false with errno on failure.
bool ReadAll(Qel_Channel chan, std::string *text) {
    for (;;) {
        size_t total = text->size();
        text->resize(total + readChunk);
        int got = Qel_Read(chan, text->data() + total, readChunk);
        text->resize(total + (got > 0 ? got : 0));
        if (got < 0) return false;
        if (got < readChunk) return true;
    }
}

}  // namespace

int Qel_ExecCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    // The words keep their byte counts: "<<" input may hold NULs.
    std::vector<const char *> argv(objc);
    std::vector<size_t> lengths(objc);
    for (int i = 0; i < objc; i++) {
        argv[i] = QelValueText(objv[i]);
        lengths[i] = QelValueLength(objv[i]);
    }
    bool keepNewline = false;
    int first = QelReadSwitches(interp, objc, argv.data(), {{"-keepnewline", &keepNewline}});
    if (first < 0) return QEL_ERROR;
    // A switch read up to a NUL is no switch at all.
    for (int i = 1; i < first; i++) {
        if (QelHoldsNul(argv[i], lengths[i])) {
            return QelNulWordFailure(interp, "bad switch ", argv[i], lengths[i],
                                     ": must be -keepnewline or --");
        }
    }
    if (first >= objc) return QelWrongArgs(interp, argv[0], " ?switches? arg ?arg ...?");
    int count = objc - first;
    if (lengths[objc - 1] == 1 && argv[objc - 1][0] == '&') {
        return RunInBackground(interp, count - 1, &argv[first], &lengths[first]);
    }

    Qel_Channel chan = QelOpenPipelineChannel(interp, count, &argv[first], &lengths[first],
                                              QEL_STD_OUTPUT | QEL_STD_ERROR);
    if (!chan) return QEL_ERROR;
    std::string text;
    if (Qel_GetChannelFile(chan, QEL_MASK_READ) && !ReadAll(chan, &text)) {
        int readErrno = errno;
        Qel_Close(nullptr, chan); // still waits for the children
        errno = readErrno;
        Qel_ResetResult(interp);
        Qel_AppendResult(interp, "error reading output from command: ", Qel_PosixError(interp),
                         nullptr);
        return QEL_ERROR;
    }
    // The close waits for the children and leaves their messages and error output.
    Qel_ResetResult(interp);
    int code = Qel_Close(interp, chan);
    size_t length;
    const char *closing = QelResultBytes(QelAsInterp(interp), &length);
    text.append(closing, length);
    if (!keepNewline && !text.empty() && text.back() == '\n') text.pop_back();
    // Setting the value keeps the errorCode the close set.
    QelSetResultValue(interp, QelNewValue(text.data(), text.size()));
    return code;
}

int Qel_PidCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc > 2) return QelWrongArgs(interp, argv[0], " ?channelId?");
    if (argc == 1) {
        Qel_SetResult(interp, std::to_string(static_cast<long>(getpid())).data(),
                      QEL_RESULT_VOLATILE);
        return QEL_OK;
    }
    Qel_Channel chan = Qel_GetChannel(interp, argv[1], nullptr);
    if (!chan) return QEL_ERROR;
    if (const PipeState *state = QelPipeChannelState(chan)) QelAppendPidList(interp, *state);
    return QEL_OK;
}
