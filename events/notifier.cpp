// The notifier's loop: event sources, the limit on the coming wait, and
// Qel_DoOneEvent, the one place where the process waits for something to happen.
#include "core/core.h"
#include "events/queue.h"
#include "events/timeval.h"
#include "events/events.h"

EventSourceRecord *qelFirstEventSourcePtr = nullptr;

namespace {

Qel_TimeValue maxBlock; // the longest the coming wait may last, when maxBlockSet
bool maxBlockSet = false;

bool hasKindBits(int flags) { return (flags & ~QEL_EVENT_NO_WAIT) != 0; }

void prepareSources(int flags) {
    for (EventSourceRecord *source = qelFirstEventSourcePtr; source;) {
        EventSourceRecord *next = source->next; // a procedure may delete its own source
        source->prepareProc(source->sourceData, flags);
        source = next;
    }
}

void pollSources(int flags) {
    for (EventSourceRecord *source = qelFirstEventSourcePtr; source;) {
        EventSourceRecord *next = source->next;
        source->pollProc(source->sourceData, flags);
        source = next;
    }
}

}  // namespace

void Qel_CreateEventSource(Qel_EventSetupProc *prepareProc, Qel_EventCheckProc *pollProc,
                           void *data) {
    auto *source = static_cast<EventSourceRecord *>(QelAlloc(sizeof(EventSourceRecord)));
    *source = {prepareProc, pollProc, data, qelFirstEventSourcePtr};
    qelFirstEventSourcePtr = source;
}

void Qel_DeleteEventSource(Qel_EventSetupProc *prepareProc, Qel_EventCheckProc *pollProc,
                           void *data) {
    for (EventSourceRecord **link = &qelFirstEventSourcePtr; *link; link = &(*link)->next) {
        EventSourceRecord *source = *link;
        if (source->prepareProc == prepareProc && source->pollProc == pollProc &&
            source->sourceData == data) {
            *link = source->next;
            QelFree(source);
            return;
        }
    }
}

void Qel_SetMaxBlockTime(const Qel_TimeValue *time) {
    if (!maxBlockSet || QelTimeBefore(*time, maxBlock)) {
        maxBlock = *time;
        maxBlockSet = true;
    }
}

int Qel_DoOneEvent(int flags) {
    if (!hasKindBits(flags)) flags |= QEL_EVENT_ALL;
    for (;;) {
        if (Qel_AsyncReady()) {
            Qel_AsyncInvoke(nullptr, 0);
            return 1;
        }
        // Idle callbacks alone never need a wait.
        if ((flags & ~QEL_EVENT_NO_WAIT) == QEL_EVENT_IDLE) {
            return QelServiceIdle();
        }
        if (QelServiceOneQueuedEvent(flags)) return 1;

        maxBlockSet = false;
        prepareSources(flags);
        static const Qel_TimeValue noTime = {0, 0};
        const Qel_TimeValue *wait = nullptr;
        if ((flags & QEL_EVENT_NO_WAIT) || ((flags & QEL_EVENT_IDLE) && QelIdlePending())) {
            wait = &noTime;
        } else if (maxBlockSet) {
            wait = &maxBlock;
        }
        if (Qel_WaitForEvent(wait) == 1) return 0; // nothing could ever end the wait
        pollSources(flags);
        if (QelServiceOneQueuedEvent(flags)) return 1;
        // The wait ended at a time limit's deadline: the waiting command reports it.
        if (QelLimitTimeUp()) return 1;

        if ((flags & QEL_EVENT_IDLE) && QelServiceIdle()) return 1;
        if (flags & QEL_EVENT_NO_WAIT) return 0;
    }
}
