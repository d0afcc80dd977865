// The commands that run the event loop from scripts: vwait, until a variable is
// written or unset, and update, until nothing is left to do without waiting.
#include "core/core.h"
#include "events/events.h"

namespace {

// A trace callback sets a flag in the waiting command's own frame, and that command's loop looks
// at the flag again after each event. Both commands call the event loop one event at a time, so
// the interpreter's limits can stop them between events.
const char *MarkWritten(void *data, Qel_Interp *, const char *, const char *, int) {
    *static_cast<bool *>(data) = true;
    return nullptr;
}

}  // namespace

int Qel_VwaitCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return QelWrongArgs(interp, argv[0], " name");
    const int traceFlags = QEL_VAR_GLOBAL | QEL_TRACE_ON_WRITE | QEL_TRACE_ON_UNSET;
    bool done = false;
    if (Qel_TraceVar(interp, argv[1], traceFlags, MarkWritten, &done) != QEL_OK) return QEL_ERROR;
    bool forever = false;
    int code = QEL_OK;
    // The flag is tested first: if the last event wrote the variable, the limits aren't checked
    // again and code is still QEL_OK.
    while (!done && !forever && (code = QelLimitCheck(QelAsInterp(interp), false)) == QEL_OK) {
        forever = Qel_DoOneEvent(QEL_EVENT_ALL) == 0;
    }
    // The trace holds the address of a local, so it has to go before any return below.
    Qel_UntraceVar(interp, argv[1], traceFlags, MarkWritten, &done);
    if (code != QEL_OK) return QelLimitFailure(QelAsInterp(interp));
    // Drops whatever the handlers left, so the message below starts empty.
    Qel_ResetResult(interp);
    if (forever) {
        Qel_AppendResult(interp, "can't wait for variable \"", argv[1],
                         "\":  would wait forever", nullptr);
        return QEL_ERROR;
    }
    return QEL_OK;
}

int Qel_UpdateCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    int flags = QEL_EVENT_ALL | QEL_EVENT_NO_WAIT;
    if (argc == 2) {
        if (!QelMatchesOption(argv[1], "idletasks", 0)) {
            Qel_AppendResult(interp, "bad option \"", argv[1], "\": must be idletasks", nullptr);
            return QEL_ERROR;
        }
        flags = QEL_EVENT_IDLE | QEL_EVENT_NO_WAIT;
    } else if (argc != 1) {
        return QelWrongArgs(interp, argv[0], " ?idletasks?");
    }
    // With QEL_EVENT_NO_WAIT, zero means nothing is ready now. Handlers that keep queuing events
    // prolong this loop until a limit ends it.
    while (Qel_DoOneEvent(flags) != 0) {
        if (QelLimitCheck(QelAsInterp(interp), false) != QEL_OK) return QEL_ERROR;
    }
    Qel_ResetResult(interp);
    return QEL_OK;
}
