// The ring of history events and Qel_RecordAndEval, which adds an event to it and
// evaluates the command so that the evaluator records where each command lies.
#include "history/history.h"

#include "core/chars.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDefaultEventCount = 20;

}  // namespace

void QelInitHistory(Interp *ip) {
    if (ip->historyEvents) return;
    ip->historyEvents = new HistoryEvent[kDefaultEventCount];
    ip->historyEventCount = kDefaultEventCount;
    ip->currentEvent = 0;
    ip->currentEventNumber = 0;
}

void QelFreeHistory(Interp *ip) {
    QelDiscardRevisions(ip);
    delete[] ip->historyEvents;
    ip->historyEvents = nullptr;
    ip->historyEventCount = 0;
}

void QelResizeHistory(Interp *ip, int count) {
    auto *events = new HistoryEvent[count];
    int kept = std::min(count, ip->historyEventCount);
    for (int i = 0; i < kept; i++) {
        int index = ip->currentEvent - (kept - 1 - i);
        if (index < 0) index += ip->historyEventCount;
        events[i].text = std::move(ip->historyEvents[index].text);
    }
    delete[] ip->historyEvents;
    ip->historyEvents = events;
    ip->historyEventCount = count;
    ip->currentEvent = kept - 1;
}

int Qel_RecordAndEval(Qel_Interp *interp, const char *command, int flags) {
    Interp *ip = asInterp(interp);
    QelInitHistory(ip);
    QelApplyRevisions(ip);

    const char *start = command;
    while (IsSpace(*start)) start++;
    if (*start == '\0') {
        Qel_ResetResult(ip);
        return QEL_OK;
    }
    size_t length = std::strlen(start);
    while (length > 0 && start[length - 1] == '\n') length--;
    ip->currentEventNumber++;
    if (++ip->currentEvent >= ip->historyEventCount) ip->currentEvent = 0;
    QelCurrentEvent(ip).text.assign(start, length);

    if (flags & QEL_NO_EVAL) {
        ip->revisionsDisabled = 1;
        Qel_ResetResult(ip);
        return QEL_OK;
    }
    // Revision positions are offsets into the event, which begins where the
    // command's first word does; the bounds left by an earlier evaluation say
    // nothing about this text.
    ip->historyFirst = start;
    ip->commandFirst = nullptr;
    ip->commandLast = nullptr;
    ip->revisionsDisabled = 0;
    ip->nextEvalFlags = (flags & ~(QEL_NO_EVAL | QEL_EVAL_GLOBAL)) | QEL_EVAL_RECORD_BOUNDS;
    int code = (flags & QEL_EVAL_GLOBAL) ? Qel_GlobalEval(ip, command) : Qel_Eval(ip, command);
    ip->revisionsDisabled = 1;
    return code;
}
