// The end of child processes: waiting for a pipeline's children and reporting how
// they ended, and the list of detached children, which run on unwatched and are
// collected when they end so that none stays behind as a zombie.
#include "qel.h"
#include "process/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct DetachedProcess {
    int pid;
    DetachedProcess *next;
};

DetachedProcess *detachedList = nullptr; // newest first

// Records how one child ended; true when it did not end with exit code 0. Only an
// exit with a non-zero code waits for error output before it gets its message.
bool ReportStatus(Qel_Interp *interp, int pid, int status, bool *exitedAbnormally) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return false;
    if (!interp) return true;
    char pidText[16], number[16];
    std::snprintf(pidText, sizeof pidText, "%d", pid);
    if (WIFEXITED(status)) {
        std::snprintf(number, sizeof number, "%d", WEXITSTATUS(status));
        Qel_SetErrorCode(interp, "CHILDSTATUS", pidText, number, nullptr);
        *exitedAbnormally = true;
    } else if (WIFSTOPPED(status)) {
        int signal = WSTOPSIG(status);
        Qel_SetErrorCode(interp, "CHILDSUSP", pidText, Qel_SignalId(signal),
                         Qel_SignalMsg(signal), nullptr);
        Qel_AppendResult(interp, "child suspended: ", Qel_SignalMsg(signal), "\n", nullptr);
    } else {
        int signal = WTERMSIG(status);
        Qel_SetErrorCode(interp, "CHILDKILLED", pidText, Qel_SignalId(signal),
                         Qel_SignalMsg(signal), nullptr);
        Qel_AppendResult(interp, "child killed: ", Qel_SignalMsg(signal), "\n", nullptr);
    }
    return true;
}

// Appends the commands' error output to the result, every byte of it; true when
// there was some.
bool AppendErrorOutput(Qel_Interp *interp, Qel_Channel errorChan) {
    size_t had;
    const char *result = QelResultBytes(QelAsInterp(interp), &had);
    std::string text(result, had);
    char chunk[1000];
    int got;
    while ((got = Qel_Read(errorChan, chunk, sizeof chunk)) > 0) text.append(chunk, got);
    if (text.size() > had) QelSetResultValue(interp, QelNewValue(text.data(), text.size()));
    if (got < 0) {
        Qel_AppendResult(interp, "error reading stderr output file: ", Qel_PosixError(interp),
                         nullptr);
    }
    return got < 0 || text.size() > had;
}

Qel_AsyncHandle childEndedHandle = nullptr;

int ReapOnChildEnd(void *, Qel_Interp *, int code) {
    Qel_ReapDetachedProcs();
    return code;
}

void OnChildEnd(int) {
    int saved = errno;
    Qel_AsyncMark(childEndedHandle);
    errno = saved;
}

// Detached children are collected as soon as they end, even while the process
// waits in the event loop: SIGCHLD marks an asynchronous handler, which also
// interrupts the wait. Only the process's default disposition is replaced; a
// host that handles or ignores SIGCHLD itself keeps its own.
void WatchChildEnds() {
    if (childEndedHandle) return;
    struct sigaction current;
    if (sigaction(SIGCHLD, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) return;
    childEndedHandle = Qel_AsyncCreate(ReapOnChildEnd, nullptr);
    struct sigaction watch = {};
    watch.sa_handler = OnChildEnd;
    sigemptyset(&watch.sa_mask);
    watch.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &watch, nullptr);
}

}  // namespace

int Qel_WaitPid(int pid, int *statusOut, int options) {
    int result;
    do {
        result = waitpid(pid, statusOut, options);
    } while (result < 0 && errno == EINTR);
    return result;
}

void Qel_DetachPids(int numPids, const int *pidArray) {
    for (int i = 0; i < numPids; i++) detachedList = new DetachedProcess{pidArray[i], detachedList};
    WatchChildEnds();
    Qel_ReapDetachedProcs(); // those that ended before the watch began
}

void Qel_ReapDetachedProcs(void) {
    for (DetachedProcess **link = &detachedList; *link;) {
        DetachedProcess *record = *link;
        int status;
        int result = Qel_WaitPid(record->pid, &status, WNOHANG);
        // Still running, or a failure that may pass: look again next time.
        if (result == 0 || (result < 0 && errno != ECHILD)) {
            link = &record->next;
            continue;
        }
        *link = record->next;
        delete record;
    }
}

int QelCleanupChildren(Qel_Interp *interp, int numPids, const int *pidArray,
                       Qel_Channel errorChan) {
    bool failed = false, exitedAbnormally = false;
    for (int i = 0; i < numPids; i++) {
        int status;
        if (Qel_WaitPid(pidArray[i], &status, 0) < 0) {
            failed = true;
            if (interp) {
                const char *message = Qel_PosixError(interp);
                Qel_AppendResult(interp, "error waiting for process to exit: ",
                                 errno == ECHILD
                                     ? "child process lost (is SIGCHLD ignored or trapped?)"
                                     : message,
                                 nullptr);
            }
            continue;
        }
        if (ReportStatus(interp, pidArray[i], status, &exitedAbnormally)) failed = true;
    }
    bool errorOutput = false;
    if (errorChan) {
        Qel_Seek(errorChan, 0, SEEK_SET);
        if (interp) errorOutput = AppendErrorOutput(interp, errorChan);
        Qel_Close(nullptr, errorChan);
    }
    if (errorOutput) failed = true;
    if (exitedAbnormally && !errorOutput) {
        Qel_AppendResult(interp, "child process exited abnormally", nullptr);
    }
    return failed ? QEL_ERROR : QEL_OK;
}
