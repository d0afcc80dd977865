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
    auto *events = new HistoryEvent[count];
    int kept = std::min(count, QelHistoryOf(ip).eventCount);
    for (int i = 0; i < kept; i++) {
        int index = QelHistoryOf(ip).current - (kept - 1 - i);
        if (index < 0) index += QelHistoryOf(ip).eventCount;
        events[i].text = std::move(QelHistoryOf(ip).events[index].text);
    }
    delete[] QelHistoryOf(ip).events;
    QelHistoryOf(ip).events = events;
    QelHistoryOf(ip).eventCount = count;
    QelHistoryOf(ip).current = kept - 1;
}

int Qel_RecordAndEval(Qel_Interp *interp, const char *command, int flags) {
    Interp *ip = asInterp(interp);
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
    QelHistoryOf(ip).currentNumber++;
    if (++QelHistoryOf(ip).current >= QelHistoryOf(ip).eventCount) QelHistoryOf(ip).current = 0;
    QelCurrentEvent(ip).text.assign(start, length);

    if (flags & QEL_NO_EVAL) {
        QelHistoryOf(ip).revisionsDisabled = 1;
        Qel_ResetResult(ip);
        return QEL_OK;
    }
    // Revision positions are offsets into the event, which begins where the
    // command's first word does; the bounds left by an earlier evaluation say
    // nothing about this text.
    QelHistoryOf(ip).first = start;
    ip->commandFirst = nullptr;
    ip->commandLast = nullptr;
    QelHistoryOf(ip).revisionsDisabled = 0;
    ip->nextEvalFlags = (flags & ~(QEL_NO_EVAL | QEL_EVAL_GLOBAL)) | QEL_EVAL_RECORD_BOUNDS;
    int code = (flags & QEL_EVAL_GLOBAL) ? Qel_GlobalEval(ip, command) : Qel_Eval(ip, command);
    QelHistoryOf(ip).revisionsDisabled = 1;
    return code;
}
