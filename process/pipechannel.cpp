// Pipe channels ("pipe"): a channel on the pipes into and out of a pipeline, which
// owns the pipeline's processes and waits for them when it is closed, reporting how
// they ended and what they wrote to their error output.
#include "process/pipechannel.h"

#include "channels/channels.h"
#include "process/process.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using PipeFiles = QelFilePairDriver<PipeState>;

// Implements a channel driver over a running pipeline, with a PipeState as the instance data
// passed to its callbacks. Qel_OpenCommandChannel starts the processes and QelCreateCommandChannel
// wraps their pipes, error file and process ids in that state. Reads and writes then go directly
// to the pipe descriptors, and PipeClose releases everything and collects the children.
// QelGetAndDetachPids must run before the close if the children are to be left running.
int descriptor(Qel_File file) { return static_cast<int>(Qel_GetFileInfo(file, nullptr)); }

// Both pipes close before the wait, so that commands reading the channel's output
// see end of file and commands writing to it stop.
int PipeClose(void *data, Qel_Interp *interp) {
    auto *state = static_cast<PipeState *>(data);
    int error = 0;
    for (Qel_File file : {state->readFile, state->writeFile}) {
        // The second pipe is closed even if the first close fails, and the first errno is the one
        // kept.
        if (file && QelClosePipeFile(file) < 0 && !error) error = errno;
    }
    Qel_Channel errorChan = nullptr;
    if (state->errorFile) {
        int fd = descriptor(state->errorFile);
        errorChan = Qel_MakeFileChannel(fd, fd, QEL_MASK_READ);
        // Without a channel for the error file, the file is closed here and the cleanup below runs
        // with a null error channel.
        if (!errorChan) QelClosePipeFile(state->errorFile);
    }
    // Runs even after a failed pipe close. Once the processes are detached numPids is 0, so no
    // children are passed on to wait for.
    int code = QelCleanupChildren(interp, state->numPids, state->pidArray, errorChan);
    QelFree(state->pidArray);
    delete state;
    // An errno from closing a pipe takes precedence over the code from the children.
    return error ? error : code;
}

const Qel_ChannelType pipeChannelType = {
    "pipe",           PipeFiles::SetMode, PipeClose,
    PipeFiles::Read,  PipeFiles::Write,   nullptr,
    nullptr,          nullptr,            PipeFiles::Watch,
    PipeFiles::Ready, PipeFiles::FileForDirection,
};

}  // namespace

PipeState *QelPipeChannelState(Qel_Channel chan) {
    if (Qel_GetChannelType(chan) != &pipeChannelType) return nullptr;
    return static_cast<PipeState *>(Qel_GetChannelInstanceData(chan));
}

// Takes over the files and pidArray, which PipeClose later releases; pidArray must come from
// QelAlloc because it is freed with QelFree.
Qel_Channel QelCreateCommandChannel(Qel_File readFile, Qel_File writeFile, Qel_File errorFile,
                                    int numPids, int *pidArray) {
    auto *state = new PipeState{readFile, writeFile, errorFile, numPids, pidArray};
    // Only directions whose pipe exists are offered, as PipeRead and PipeWrite do not test for a
    // null file.
    int mask = (readFile ? QEL_MASK_READ : 0) | (writeFile ? QEL_MASK_WRITE : 0);
    // With a read pipe on descriptor 5 and a write pipe on 8, the channel is named "file5"; with
    // no file at all it is "file0".
    Qel_File named = readFile ? readFile : writeFile ? writeFile : errorFile;
    std::string name = "file" + std::to_string(named ? descriptor(named) : 0);
    return Qel_CreateChannel(&pipeChannelType, name.c_str(), state, mask);
}

Qel_Channel QelOpenPipelineChannel(Qel_Interp *interp, int argc, const char **argv,
                                   const size_t *lengths, int flags) {
    Qel_File in = nullptr, out = nullptr, err = nullptr;
    int *pids;
    int numPids = QelCreatePipeline(interp, argc, argv, lengths, &pids,
                                    (flags & QEL_STD_INPUT) ? &in : nullptr,
                                    (flags & QEL_STD_OUTPUT) ? &out : nullptr,
                                    (flags & QEL_STD_ERROR) ? &err : nullptr);
    if (numPids < 0) return nullptr;
    if (flags & QEL_ENFORCE_MODE) {
        const char *refusal = nullptr;
        if ((flags & QEL_STD_OUTPUT) && !out) {
            refusal = "can't read output from command: standard output was redirected";
        } else if ((flags & QEL_STD_INPUT) && !in) {
            refusal = "can't write input to command: standard input was redirected";
        }
        if (refusal) {
            Qel_AppendResult(interp, refusal, nullptr);
            Qel_DetachPids(numPids, pids);
            QelFree(pids);
            for (Qel_File file : {in, out, err}) {
                if (file) QelClosePipeFile(file);
            }
            return nullptr;
        }
    }
    return QelCreateCommandChannel(out, in, err, numPids, pids);
}

Qel_Channel Qel_OpenCommandChannel(Qel_Interp *interp, int argc, const char **argv, int flags) {
    return QelOpenPipelineChannel(interp, argc, argv, nullptr, flags);
}

void QelAppendPidList(Qel_Interp *interp, const PipeState &state) {
    for (int i = 0; i < state.numPids; i++) {
        Qel_AppendElement(interp, std::to_string(state.pidArray[i]).c_str());
    }
}

void QelGetAndDetachPids(Qel_Interp *interp, Qel_Channel chan) {
    PipeState *state = QelPipeChannelState(chan);
    if (!state) return;
    QelAppendPidList(interp, *state);
    Qel_DetachPids(state->numPids, state->pidArray);
    state->numPids = 0;
}
