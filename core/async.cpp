// Asynchronous handlers: a signal handler marks a handle, and the evaluator (or the
// event loop) runs the marked procedures at its next safe point. Qel_AsyncMark stores
// two sig_atomic_t words and writes one byte to a pipe, all safe inside a signal
// handler; the byte wakes a wait in the event loop, even for a mark from another thread.
#include "core/core.h"
#include "core/async.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

struct Qel_AsyncHandler_ {
    volatile sig_atomic_t ready; // 1 when marked and not yet run
    Qel_AsyncHandler_ *next;     // next handle in creation order
    Qel_AsyncProc *procedure;
    void *procedureData;
};

namespace {

Qel_AsyncHandler_ *firstHandler = nullptr;
Qel_AsyncHandler_ *lastHandler = nullptr;
volatile sig_atomic_t asyncRunning = 0; // Qel_AsyncInvoke is running handlers
int wakeEnds[2] = {-1, -1};              // the pipe a mark writes to, made with the first handle

void openWakePipe() {
    if (wakeEnds[0] >= 0 || pipe2(wakeEnds, O_NONBLOCK | O_CLOEXEC) == 0) return;
    wakeEnds[0] = wakeEnds[1] = -1; // without it a wait still ends on a signal's EINTR
}

Qel_AsyncHandler_ *firstReady() {
    for (Qel_AsyncHandler_ *handler = firstHandler; handler; handler = handler->next) {
        if (handler->ready) return handler;
    }
    return nullptr;
}

}  // namespace

volatile sig_atomic_t qelAsyncPending = 0;

int QelAsyncWakeDescriptor() { return wakeEnds[0]; }

bool QelAsyncHandlersExist() { return firstHandler != nullptr; }

Qel_AsyncHandle Qel_AsyncCreate(Qel_AsyncProc *proc, void *data) {
    openWakePipe();
    auto *handler = static_cast<Qel_AsyncHandler_ *>(QelAlloc(sizeof(Qel_AsyncHandler_)));
    handler->ready = 0;
    handler->next = nullptr;
    handler->procedure = proc;
    handler->procedureData = data;
    if (lastHandler) {
        lastHandler->next = handler;
    } else {
        firstHandler = handler;
    }
    lastHandler = handler;
    return handler;
}

void Qel_AsyncMark(Qel_AsyncHandle handle) {
    handle->ready = 1;
    if (!asyncRunning) qelAsyncPending = 1;
    if (wakeEnds[1] >= 0) {
        int saved = errno;
        // A full pipe already wakes the wait: the byte that failed is not needed.
        [[maybe_unused]] ssize_t written = write(wakeEnds[1], "", 1);
        errno = saved;
    }
}

int Qel_AsyncReady(void) { return qelAsyncPending; }

int Qel_AsyncInvoke(Qel_Interp *interp, int code) {
    if (!qelAsyncPending) return code;
    qelAsyncPending = 0;
    asyncRunning = 1;
    if (!interp) code = 0;
    // Rescanning from the head after every call runs handles marked meanwhile in this
    // same call, earlier handles first, and survives a procedure deleting handles.
    while (Qel_AsyncHandler_ *handler = firstReady()) {
        handler->ready = 0;
        code = handler->procedure(handler->procedureData, interp, code);
    }
    asyncRunning = 0;
    // A signal between the last scan and clearing asyncRunning marked a handle without
    // raising qelAsyncPending; raise it now so that mark is not lost.
    if (firstReady()) qelAsyncPending = 1;
    return code;
}

void Qel_AsyncDelete(Qel_AsyncHandle handle) {
    Qel_AsyncHandler_ *previous = nullptr;
    for (Qel_AsyncHandler_ *handler = firstHandler; handler; handler = handler->next) {
        if (handler == handle) {
            (previous ? previous->next : firstHandler) = handler->next;
            if (lastHandler == handler) lastHandler = previous;
            QelFree(handler);
            return;
        }
        previous = handler;
    }
}
