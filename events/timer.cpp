// Timers: procedures run once at a due time, kept sorted by that time; and modal
// timeouts, a stack of timeouts that fire whether or not timers are being processed.
// Both reach the event loop through one event source.
#include "events/timeval.h"
#include "platform/platform.h"

#include <cstdint>

namespace {

struct TimerHandlerRecord {
    Qel_TimeValue dueTime;
    Qel_TimerProc *timerProc;
    void *timerData;
    uintptr_t timerId; // the Qel_TimerHandle; 0 for modal timeouts
    TimerHandlerRecord *next;
};

struct TimerEventRecord {
    Qel_Event header;
    Qel_TimeValue pollTime; // when the poll found a timer due
};

TimerHandlerRecord *pendingTimers = nullptr; // earliest first; equal times oldest first
TimerHandlerRecord *modalTimeouts = nullptr; // newest on top
uintptr_t lastTimerId = 0;
bool timerSourceCreated = false;

bool dueBy(const TimerHandlerRecord *timer, const Qel_TimeValue &moment) {
    return !QelTimeBefore(moment, timer->dueTime);
}

void PrepareTimers(void *, int flags) {
    const TimerHandlerRecord *candidate = (flags & QEL_EVENT_TIMER) ? pendingTimers : nullptr;
    if (modalTimeouts && (!candidate || QelTimeBefore(modalTimeouts->dueTime, candidate->dueTime))) {
        candidate = modalTimeouts;
    }
    if (!candidate) return;
    Qel_TimeValue now;
    QelpGetTime(&now);
    Qel_TimeValue left = QelTimeUntil(candidate->dueTime, now);
    Qel_SetMaxBlockTime(&left);
}

// Runs the modal timeout if due, then every timer due strictly before the poll time.
// The head is read anew after each call, since callbacks may create and delete timers;
// one created meanwhile is due no earlier than the poll time and waits for a later
// event.
int DispatchTimerEvent(Qel_Event *event, int flags) {
    const Qel_TimeValue pollTime = reinterpret_cast<TimerEventRecord *>(event)->pollTime;
    if (modalTimeouts && dueBy(modalTimeouts, pollTime)) {
        modalTimeouts->timerProc(modalTimeouts->timerData);
    }
    if (!(flags & QEL_EVENT_TIMER)) return 1;
    while (TimerHandlerRecord *timer = pendingTimers) {
        if (!QelTimeBefore(timer->dueTime, pollTime)) break;
        pendingTimers = timer->next;
        timer->timerProc(timer->timerData);
        QelFree(timer);
    }
    return 1;
}

void PollTimers(void *, int flags) {
    Qel_TimeValue now;
    QelpGetTime(&now);
    bool due = ((flags & QEL_EVENT_TIMER) && pendingTimers && dueBy(pendingTimers, now)) ||
               (modalTimeouts && dueBy(modalTimeouts, now));
    if (!due) return;
    auto *event = static_cast<TimerEventRecord *>(QelAlloc(sizeof(TimerEventRecord)));
    event->header.serviceProc = DispatchTimerEvent;
    event->pollTime = now;
    Qel_QueueEvent(&event->header, QEL_QUEUE_AT_TAIL);
}

void DeleteTimerSource(void *) {
    Qel_DeleteEventSource(PrepareTimers, PollTimers, nullptr);
    timerSourceCreated = false;
}

TimerHandlerRecord *newTimer(int milliseconds, Qel_TimerProc *proc, void *data) {
    if (!timerSourceCreated) {
        Qel_CreateEventSource(PrepareTimers, PollTimers, nullptr);
        Qel_CreateExitHandler(DeleteTimerSource, nullptr);
        timerSourceCreated = true;
    }
    auto *timer = static_cast<TimerHandlerRecord *>(QelAlloc(sizeof(TimerHandlerRecord)));
    Qel_TimeValue now;
    QelpGetTime(&now);
    *timer = {QelTimeAfter(now, milliseconds), proc, data, 0, nullptr};
    return timer;
}

}  // namespace

Qel_TimerHandle Qel_CreateTimerHandler(int milliseconds, Qel_TimerProc *proc, void *data) {
    TimerHandlerRecord *timer = newTimer(milliseconds, proc, data);
    if (++lastTimerId == 0) lastTimerId = 1; // 0 is never a handle
    timer->timerId = lastTimerId;
    TimerHandlerRecord **link = &pendingTimers;
    while (*link && !QelTimeBefore(timer->dueTime, (*link)->dueTime)) link = &(*link)->next;
    timer->next = *link;
    *link = timer;
    return reinterpret_cast<Qel_TimerHandle>(timer->timerId);
}

void Qel_DeleteTimerHandler(Qel_TimerHandle handle) {
    uintptr_t id = reinterpret_cast<uintptr_t>(handle);
    for (TimerHandlerRecord **link = &pendingTimers; *link; link = &(*link)->next) {
        TimerHandlerRecord *timer = *link;
        if (timer->timerId == id) {
            *link = timer->next;
            QelFree(timer);
            return;
        }
    }
}

void Qel_CreateModalTimeout(int milliseconds, Qel_TimerProc *proc, void *data) {
    TimerHandlerRecord *timeout = newTimer(milliseconds, proc, data);
    timeout->next = modalTimeouts;
    modalTimeouts = timeout;
}

void Qel_DeleteModalTimeout(Qel_TimerProc *proc, void *data) {
    TimerHandlerRecord *timeout = modalTimeouts;
    if (!timeout || timeout->timerProc != proc || timeout->timerData != data) {
        Qel_Panic("Qel_DeleteModalTimeout found timeout stack corrupted");
        return;
    }
    modalTimeouts = timeout->next;
    QelFree(timeout);
}
