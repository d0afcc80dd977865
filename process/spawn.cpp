// Starting the commands of a pipeline: each is forked with its standard streams set
// up and executed directly from an argument vector (never through a shell). A child
// that cannot start reports why through a close-on-exec pipe, whose silent closing
// tells the parent that the program is running.
#include "platform/platform.h"
#include "files/files.h"
#include "process/redirect.h"
#include "qel.h"
#include "process/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int reportLimit = 199; // bytes of a child's report that are read

int descriptor(Qel_File file) { return static_cast<int>(Qel_GetFileInfo(file, nullptr)); }

// The descriptor a child inherits for a stream the pipeline leaves alone: that of the
// standard channel, or -1 (the child gets the stream closed).
int InheritedDescriptor(int type, int direction) {
    Qel_Channel chan = Qel_GetStdChannel(type);
    Qel_File file = chan ? Qel_GetChannelFile(chan, direction) : nullptr;
    return file ? descriptor(file) : -1;
}

// Everything one child needs, made before the fork: between fork and exec the child
// only moves descriptors, resets signals and writes to the report pipe.
struct ChildPlan {
    int streams[3];         // descriptors for 0, 1 and 2; -1 closes; stderrToStdout ignores [2]
    bool stderrToStdout;    // "|&": descriptor 2 is a copy of 1
    const char *program;    // the file to execute, in the host's form
    char *const *argv;      // the command's words, null-terminated
    int reportFd;           // write end of the report pipe
    const char *setupError; // report texts, without the leading errno
    const char *execError;
};

// Writes "ERRNO" + text to the report pipe and ends the child. Formatting is done by
// hand: nothing here may allocate or take a lock another thread of the parent held.
[[noreturn]] void FailInChild(const ChildPlan &plan, const char *text) {
    int number = errno;
    char report[reportLimit + 1];
    char digits[12];
    int n = 0, length = 0;
    do digits[n++] = static_cast<char>('0' + number % 10); while ((number /= 10) > 0);
    while (n > 0) report[length++] = digits[--n];
    while (*text && length < reportLimit) report[length++] = *text++;
    ssize_t ignored = write(plan.reportFd, report, static_cast<size_t>(length));
    (void)ignored;
    _exit(1);
}

[[noreturn]] void RunChild(const ChildPlan &plan) {
    int source[3] = {plan.streams[0], plan.streams[1], plan.streams[2]};
    // A source sitting on another target's number would be overwritten before it is
    // copied: move such sources above 2 first (the copies vanish at exec).
    for (int target = 0; target < 3; target++) {
        int fd = source[target];
        if (fd >= 0 && fd <= 2 && fd != target) {
            source[target] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (source[target] < 0) FailInChild(plan, plan.setupError);
        }
    }
    for (int target = 0; target < 3; target++) {
        if (target == 2 && plan.stderrToStdout) {
            if (dup2(1, 2) < 0) FailInChild(plan, plan.setupError);
        } else if (source[target] < 0) {
            close(target);
        } else if (source[target] == target) {
            if (fcntl(target, F_SETFD, 0) < 0) FailInChild(plan, plan.setupError);
        } else if (dup2(source[target], target) < 0) {
            FailInChild(plan, plan.setupError);
        }
    }
    for (int sig : {SIGABRT, SIGALRM, SIGFPE, SIGHUP, SIGILL, SIGINT, SIGPIPE, SIGQUIT,
                    SIGSEGV, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD}) {
        signal(sig, SIG_DFL);
    }
    execv(plan.program, plan.argv);
    FailInChild(plan, plan.execError);
}

// Fails with a child's report: its errno, then its text and the errno's message.
void ReportChildFailure(Qel_Interp *interp, char *report) {
    char *text;
    long number = std::strtol(report, &text, 10);
    errno = static_cast<int>(number);
    Qel_AppendResult(interp, text, Qel_PosixError(interp), nullptr);
}

// The file to execute for a command's first word, or false with the message: the
// name is tilde-translated and then found by the host's program search.
bool FindProgram(Qel_Interp *interp, const char *name, const std::string &execError,
                 std::string *program) {
    Qel_DString translated, found;
    if (!Qel_TranslateFileName(interp, name, &translated)) return false;
    const char *path = QelpFindProgram(Qel_DStringValue(&translated), &found);
    Qel_DStringFree(&translated);
    if (path) *program = NativeName(path).path();
    Qel_DStringFree(&found);
    if (!path) {
        errno = ENOENT;
        Qel_AppendResult(interp, execError.c_str(), Qel_PosixError(interp), nullptr);
    }
    return path != nullptr;
}

// Starts one command reading `input` and writing `output` (either may be null: the
// standard channel's). Adds the child to pids on success.
bool SpawnCommand(Qel_Interp *interp, const char *const *words, int count, bool stderrToStdout,
                  Qel_File input, Qel_File output, int errorFd, int *pids, int *numPids) {
    char quoted[180];
    std::snprintf(quoted, sizeof quoted, "couldn't execute \"%.150s\": ", words[0]);
    std::string execError = quoted;
    std::string program;
    if (!FindProgram(interp, words[0], execError, &program)) return false;
    std::vector<char *> argv;
    for (int i = 0; i < count; i++) argv.push_back(const_cast<char *>(words[i]));
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) < 0) {
        Qel_AppendResult(interp, "couldn't create pipe: ", Qel_PosixError(interp), nullptr);
        return false;
    }
    ChildPlan plan = {
        {input ? descriptor(input) : InheritedDescriptor(QEL_STD_INPUT, QEL_MASK_READ),
         output ? descriptor(output) : InheritedDescriptor(QEL_STD_OUTPUT, QEL_MASK_WRITE),
         errorFd},
        stderrToStdout, program.c_str(), argv.data(), report[1],
        "forked process couldn't set up input/output: ", execError.c_str(),
    };
    pid_t pid = fork();
    if (pid == 0) RunChild(plan);
    int forkErrno = errno;
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        errno = forkErrno;
        Qel_AppendResult(interp, "couldn't fork child process: ", Qel_PosixError(interp), nullptr);
        return false;
    }
    char text[reportLimit + 1];
    ssize_t got;
    do {
        got = read(report[0], text, reportLimit);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got > 0) {
        // The child has ended (or is about to): collect it now rather than leave it
        // on the detached list with a number the system may give to another process.
        int status;
        Qel_WaitPid(pid, &status, 0);
        text[got] = '\0';
        ReportChildFailure(interp, text);
        return false;
    }
    pids[(*numPids)++] = pid;
    return true;
}

}  // namespace

int QelCreatePipe(Qel_File *readOut, Qel_File *writeOut) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) < 0) return 0;
    *readOut = Qel_GetFile(static_cast<uintptr_t>(fds[0]), QEL_FILE_DESCRIPTOR);
    *writeOut = Qel_GetFile(static_cast<uintptr_t>(fds[1]), QEL_FILE_DESCRIPTOR);
    return 1;
}

int QelClosePipeFile(Qel_File file) {
    int fd = descriptor(file);
    QelForgetTempFile(fd); // the commands' error output goes to a temporary file
    Qel_FreeFile(file);
    return close(fd);
}

int QelSpawnPipeline(Qel_Interp *interp, int *pidArray, int *numPids, int argc,
                     const char **argv, Qel_File inFile, Qel_File outFile, Qel_File errFile) {
    int errorFd =
        errFile ? descriptor(errFile) : InheritedDescriptor(QEL_STD_ERROR, QEL_MASK_WRITE);
    Qel_File input = inFile;
    for (int first = 0; first < argc;) {
        int end = first;
        while (end < argc && !QelIsPipelineBar(argv[end])) end++;
        bool last = end == argc;
        Qel_File output = outFile, nextInput = nullptr;
        if (!last && !QelCreatePipe(&nextInput, &output)) {
            Qel_AppendResult(interp, "couldn't create pipe: ", Qel_PosixError(interp), nullptr);
            if (input != inFile) QelClosePipeFile(input);
            return 0;
        }
        bool started = SpawnCommand(interp, argv + first, end - first,
                                    !last && std::strcmp(argv[end], "|&") == 0, input, output,
                                    errorFd, pidArray, numPids);
        // The children hold their own copies now; the ends between commands go.
        if (input != inFile) QelClosePipeFile(input);
        if (output != outFile) QelClosePipeFile(output);
        input = nextInput;
        if (!started) {
            if (input) QelClosePipeFile(input);
            return 0;
        }
        first = last ? end : end + 1;
    }
    return 1;
}
