// Building a pipeline: its redirections, the pipes and temporary files that connect
// it to the caller, and the start of its processes. On failure nothing is left
// open, and processes already started are detached (they run on and are reaped
// later), never killed.
#include "platform/platform.h"
#include "process/redirect.h"
#include "process/process.h"

#include <cstring>

namespace {

int descriptor(Qel_File file) { return static_cast<int>(Qel_GetFileInfo(file, nullptr)); }

// The caller's ends of a pipeline under construction; closed unless handed over.
struct CallerFiles {
    Qel_File input = nullptr, output = nullptr, error = nullptr;

    ~CallerFiles() {
        for (Qel_File file : {input, output, error}) {
            if (file) QelClosePipeFile(file);
        }
    }
    void HandOver(Qel_File *inOut, Qel_File *outOut, Qel_File *errOut) {
        if (inOut) *inOut = input;
        if (outOut) *outOut = output;
        if (errOut) *errOut = error;
        input = output = error = nullptr;
    }
};

int Fail(Qel_Interp *interp, const char *what) {
    Qel_AppendResult(interp, what, Qel_PosixError(interp), nullptr);
    return -1;
}

}  // namespace

int QelCreatePipeline(Qel_Interp *interp, int argc, const char **argv, const size_t *lengths,
                      int **pidArrayOut, Qel_File *inPipeOut, Qel_File *outPipeOut,
                      Qel_File *errFileOut) {
    *pidArrayOut = nullptr;
    for (Qel_File *out : {inPipeOut, outPipeOut, errFileOut}) {
        if (out) *out = nullptr;
    }
    Redirections r;
    if (!r.Parse(interp, argc, argv, lengths)) return -1;
    if (r.words.empty()) {
        Qel_AppendResult(interp, "didn't specify command to execute", nullptr);
        return -1;
    }
    CallerFiles caller;
    if (!r.input.file && r.inputValue) {
        Qel_File temp = QelCreateTempFile(r.inputValue, r.inputLength);
        if (!temp) return Fail(interp, "couldn't create input file for command: ");
        r.Set(&Redirections::input, {temp, true});
    } else if (!r.input.file && inPipeOut) {
        Qel_File readEnd, writeEnd;
        if (!QelCreatePipe(&readEnd, &writeEnd)) {
            return Fail(interp, "couldn't create input pipe for command: ");
        }
        r.Set(&Redirections::input, {readEnd, true});
        caller.input = writeEnd;
    }
    if (!r.output.file && outPipeOut) {
        Qel_File readEnd, writeEnd;
        if (!QelCreatePipe(&readEnd, &writeEnd)) {
            return Fail(interp, "couldn't create output pipe for command: ");
        }
        r.Set(&Redirections::output, {writeEnd, true});
        caller.output = readEnd;
    }
    if (!r.error.file && errFileOut) {
        // Shared with the caller, who reads it back once the commands are done.
        caller.error = QelCreateTempFile(nullptr, 0);
        if (!caller.error) return Fail(interp, "couldn't create error file for command: ");
        r.error = {caller.error, false};
    }
    int *pids = static_cast<int *>(QelAlloc(r.commandCount * sizeof(int)));
    int numPids = 0;
    Qel_ReapDetachedProcs();
    if (!QelSpawnPipeline(interp, pids, &numPids, static_cast<int>(r.words.size()),
                          r.words.data(), r.input.file, r.output.file, r.error.file)) {
        Qel_DetachPids(numPids, pids);
        QelFree(pids);
        return -1;
    }
    *pidArrayOut = pids;
    caller.HandOver(inPipeOut, outPipeOut, errFileOut);
    return numPids;
}

int Qel_CreatePipeline(Qel_Interp *interp, int argc, const char **argv, int **pidArrayOut,
                       int *inPipeOut, int *outPipeOut, int *errFileOut) {
    Qel_File files[3] = {nullptr, nullptr, nullptr};
    int numPids = QelCreatePipeline(interp, argc, argv, nullptr, pidArrayOut,
                                    inPipeOut ? &files[0] : nullptr,
                                    outPipeOut ? &files[1] : nullptr,
                                    errFileOut ? &files[2] : nullptr);
    int *outs[3] = {inPipeOut, outPipeOut, errFileOut};
    for (int i = 0; i < 3; i++) {
        if (!outs[i]) continue;
        *outs[i] = files[i] ? descriptor(files[i]) : -1;
        if (!files[i]) continue;
        // The caller closes the descriptor itself: the error file loses its name now.
        QelForgetTempFile(*outs[i]);
        Qel_FreeFile(files[i]);
    }
    return numPids;
}
