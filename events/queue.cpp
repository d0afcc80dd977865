// The event queue: records that anyone may queue and that the notifier services one
// at a time, first in first out, with insertions at the head or after a mark.
#include "events/queue.h"

namespace {

Qel_Event *queueHead = nullptr;
Qel_Event *queueTail = nullptr;
Qel_Event *queueMark = nullptr; // QEL_QUEUE_AT_MARK inserts after it; null: at the head

// An event whose procedure is running, innermost first. Qel_DeleteEvents may remove
// such an event from the queue, but only the servicing code frees it, once the
// procedure has returned.
struct ServiceFrame {
    Qel_Event *event;
    bool deleted; // unlinked from the queue while its procedure ran
    ServiceFrame *outer;
};
ServiceFrame *servicing = nullptr;

ServiceFrame *frameOf(Qel_Event *event) {
    for (ServiceFrame *frame = servicing; frame; frame = frame->outer) {
        if (frame->event == event) return frame;
    }
    return nullptr;
}

// Unlinks an event whose predecessor is `previous` (null when it is the head).
void unlinkEvent(Qel_Event *event, Qel_Event *previous) {
    (previous ? previous->next : queueHead) = event->next;
    if (queueTail == event) queueTail = previous;
    if (queueMark == event) queueMark = nullptr;
}

// The event before one that is in the queue, or null when it is the head.
Qel_Event *predecessorOf(Qel_Event *event) {
    Qel_Event *previous = nullptr;
    for (Qel_Event *e = queueHead; e != event; e = e->next) previous = e;
    return previous;
}

}  // namespace

void Qel_QueueEvent(Qel_Event *event, int position) {
    switch (position) {
    case QEL_QUEUE_AT_TAIL:
        event->next = nullptr;
        (queueTail ? queueTail->next : queueHead) = event;
        queueTail = event;
        break;
    case QEL_QUEUE_AT_HEAD:
        event->next = queueHead;
        if (!queueHead) queueTail = event;
        queueHead = event;
        break;
    case QEL_QUEUE_AT_MARK:
        // Each insertion becomes the mark, so a run of them keeps its order, ahead of
        // everything that was queued behind the old mark.
        if (queueMark) {
            event->next = queueMark->next;
            queueMark->next = event;
        } else {
            event->next = queueHead;
            queueHead = event;
        }
        queueMark = event;
        if (!event->next) queueTail = event;
        break;
    default:
        break;
    }
}

void Qel_DeleteEvents(Qel_EventDeleteProc *proc, void *data) {
    Qel_Event *previous = nullptr;
    for (Qel_Event *event = queueHead; event;) {
        Qel_Event *next = event->next;
        if (proc(event, data)) {
            unlinkEvent(event, previous);
            if (ServiceFrame *frame = frameOf(event)) frame->deleted = true;
            else QelFree(event);
        } else {
            previous = event;
        }
        event = next;
    }
}

int QelServiceOneQueuedEvent(int flags) {
    if ((flags & ~QEL_EVENT_NO_WAIT) == 0) flags |= QEL_EVENT_ALL;
    for (Qel_Event *event = queueHead; event;) {
        Qel_EventProc *proc = event->serviceProc;
        if (!proc) { // being serviced further up the stack
            event = event->next;
            continue;
        }
        event->serviceProc = nullptr;
        ServiceFrame frame = {event, false, servicing};
        servicing = &frame;
        int handled = proc(event, flags);
        servicing = frame.outer;
        if (frame.deleted) {
            QelFree(event);
            if (handled) return 1;
            event = queueHead; // its link to the next event is gone with it
            continue;
        }
        if (handled) {
            // The procedure may have changed the queue: look for the predecessor anew.
            unlinkEvent(event, predecessorOf(event));
            QelFree(event);
            return 1;
        }
        event->serviceProc = proc;
        event = event->next;
    }
    return 0;
}
