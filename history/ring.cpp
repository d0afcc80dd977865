// The ring of history events and Qel_RecordAndEval, which adds an event to it and
// evaluates the command so that the evaluator records where each command lies.
#include "history/history.h"

#include "core/core.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDefaultEventCount = 20;
constexpr const char *kHistoryKey = "qelHistory";

void DeleteHistory(void *data, Qel_Interp *) {
    auto *history = static_cast<HistoryState *>(data);
    QelDropRevisions(*history);
    delete[] history->events;
    delete history;
}

}  // namespace

HistoryState &QelHistoryOf(Interp *ip) {
    auto *history = static_cast<HistoryState *>(Qel_GetAssocData(ip, kHistoryKey, nullptr));
    if (!history) {
        history = new HistoryState;
        Qel_SetAssocData(ip, kHistoryKey, DeleteHistory, history);
    }
    return *history;
}

void QelInitHistory(Interp *ip) {
    HistoryState &history = QelHistoryOf(ip);
    if (history.events) return;
    history.events = new HistoryEvent[kDefaultEventCount];
    history.eventCount = kDefaultEventCount;
    history.current = 0;
    history.currentNumber = 0;
}

void QelResizeHistory(Interp *ip, int count) {
    HistoryState &history = QelHistoryOf(ip);
    auto *events = new HistoryEvent[count];
    int kept = std::min(count, history.eventCount);
    for (int i = 0; i < kept; i++) {
        int index = history.current - (kept - 1 - i);
        if (index < 0) index += history.eventCount;
        events[i].text = std::move(history.events[index].text);
    }
    delete[] history.events;
    history.events = events;
    history.eventCount = count;
    history.current = kept - 1;
}

int Qel_RecordAndEval(Qel_Interp *interp, const char *command, int flags) {
    Interp *ip = QelAsInterp(interp);
    HistoryState &history = QelHistoryOf(ip);
    QelInitHistory(ip);
    QelApplyRevisions(ip);

    const char *start = command;
    while (QelIsSpace(*start)) start++;
    if (*start == '\0') {
        Qel_ResetResult(ip);
        return QEL_OK;
    }
    size_t length = std::strlen(start);
    while (length > 0 && start[length - 1] == '\n') length--;
    history.currentNumber++;
    if (++history.current >= history.eventCount) history.current = 0;
    QelCurrentEvent(ip).text.assign(start, length);

    if (flags & QEL_NO_EVAL) {
        history.revisionsDisabled = 1;
        Qel_ResetResult(ip);
        return QEL_OK;
    }
    // Revision positions are offsets into the event, which begins where the
    // command's first word does; the bounds left by an earlier evaluation say
    // nothing about this text.
    history.first = start;
    ip->commandFirst = nullptr;
    ip->commandLast = nullptr;
    history.revisionsDisabled = 0;
    ip->nextEvalFlags = (flags & ~(QEL_NO_EVAL | QEL_EVAL_GLOBAL)) | QEL_EVAL_RECORD_BOUNDS;
    int code = (flags & QEL_EVAL_GLOBAL) ? Qel_GlobalEval(ip, command) : Qel_Eval(ip, command);
    history.revisionsDisabled = 1;
    return code;
}
