// A command that waits (vwait, update, the sleep of after) runs the asynchronous
// handlers marked meanwhile itself, with its interpreter, so that a handler can end
// the wait with its error as it would end any running command.
#pragma once

#include "qel.h"

class CommandWait {
public:
    CommandWait();  // from here on the event loop leaves marked handlers to this command
    ~CommandWait();
    CommandWait(const CommandWait &) = delete;
    CommandWait &operator=(const CommandWait &) = delete;

    // Runs the marked handlers: QEL_OK, or the code of one that ends the wait (its
    // message is the result).
    int Interrupted(Qel_Interp *interp) const {
        return Qel_AsyncReady() ? Qel_AsyncInvoke(interp, QEL_OK) : QEL_OK;
    }
};

// Waits without limit until the descriptor is ready for reading or an asynchronous
// handler is marked: true when the descriptor is ready (or the poll failed, so that the
// read itself reports why), false for a mark.
bool QelAwaitReadableOrMark(int fd);
// Sleeps until the time; with endOnMark, returns false as soon as an asynchronous
// handler is marked.
bool QelSleepUntil(const Qel_TimeValue &wake, bool endOnMark);
