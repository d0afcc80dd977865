// Ctrl-C in an interactive shell. The signal handler only raises a flag and marks
// an asynchronous handler; the evaluator runs that handler after the command it is
// in, and the handler turns the press into an error. A wait at the prompt sees the
// flag instead. A second press while the first is still waiting for a safe point
// (the shell is blocked where no script runs) ends the shell as SIGINT always did.
#include "shell/interrupt.h"

#include <sys/select.h>

#include <cerrno>
#include <csignal>

namespace {

volatile sig_atomic_t interruptPending = 0; // pressed, not yet delivered or dropped
volatile sig_atomic_t continued = 0;        // stopped and continued since the last wait
Qel_AsyncHandle interruptHandler = nullptr;

void OnInterrupt(int) {
    if (interruptPending) {
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
        return;
    }
    interruptPending = 1;
    Qel_AsyncMark(interruptHandler);
}

void OnContinue(int) { continued = 1; }

// Runs at a safe point. Without an interpreter (the event loop is waiting) there
// is no command to end, so the press stays pending.
int DeliverInterrupt(void *, Qel_Interp *interp, int code) {
    if (!interruptPending || !interp) return code;
    interruptPending = 0;
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "interrupted", nullptr);
    Qel_SetErrorCode(interp, "SIGINT", nullptr);
    return QEL_ERROR;
}

}  // namespace

void CatchInterrupts() {
    if (interruptHandler) return;
    interruptHandler = Qel_AsyncCreate(DeliverInterrupt, nullptr);
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // reads and writes of running commands go on
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = OnContinue;
    sigaction(SIGCONT, &action, nullptr);
}

InputWait WaitForInput(int fd) {
    // The signals stay blocked except inside pselect, so one that comes between the
    // check of the flags and the wait still ends the wait.
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGCONT);
    sigprocmask(SIG_BLOCK, &blocked, &saved);
    sigset_t waiting = saved;
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGCONT);
    InputWait outcome;
    for (;;) {
        if (interruptPending) {
            interruptPending = 0;
            outcome = InputWait::Interrupted;
            break;
        }
        if (continued) {
            continued = 0;
            outcome = InputWait::Continued;
            break;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        if (pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &waiting) >= 0) {
            outcome = InputWait::Ready;
            break;
        }
        if (errno != EINTR) {
            outcome = InputWait::Failed;
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return outcome;
}

void ForgetInterrupt() { interruptPending = 0; }
