// Channel handlers and the channel event source: procedures called from the event loop
// when a channel is readable, writable or exceptional. The poll turns readiness into
// queued channel events; servicing one calls the channel's interested handlers.
// Input already buffered counts as readable without asking the driver.
#include "channels/channel.h"

struct ChannelHandler {
    Qel_Channel chan;
    int mask; // the conditions it wants to hear of
    Qel_ChannelProc *proc;
    void *data;
    ChannelHandler *next;
};

namespace {

// A dispatch in progress; deleting the handler it calls next advances it.
struct HandlerWalk {
    ChannelHandler *nextHandler;
    HandlerWalk *outer;
};

struct ChannelEvent {
    Qel_Event header;
    Qel_Channel chan;
    int readyMask; // what the poll found
};

HandlerWalk *walks = nullptr; // innermost first
bool sourceCreated = false;

void recomputeMask(Qel_Channel chan) {
    int mask = 0;
    for (ChannelHandler *h = chan->handlers; h; h = h->next) mask |= h->mask;
    chan->handlerMask = mask;
}

// Every walk about to call `handler` goes on with `next` instead.
void skipInWalks(const ChannelHandler *handler, ChannelHandler *next) {
    for (HandlerWalk *walk = walks; walk; walk = walk->outer) {
        if (walk->nextHandler == handler) walk->nextHandler = next;
    }
}

// Input the channel can deliver without the driver: buffered bytes, unless the last
// read found them too few (a partial line) and so needs the driver anyway.
bool inputReady(Qel_Channel chan) {
    return !(chan->flags & QEL_CHAN_WOULD_BLOCK) && Qel_InputBuffered(chan) > 0;
}

// A channel whose driver was shut down at exit has no driver data to ask about.
bool watched(Qel_Channel chan) {
    return chan->handlerMask && !(chan->flags & QEL_CHAN_DRIVER_GONE);
}

void ChannelWatchSetup(void *, int flags) {
    if (!(flags & QEL_EVENT_FILE)) return;
    static const Qel_TimeValue noTime = {0, 0};
    Qel_Channel next;
    for (Qel_Channel chan = QelFirstChannel(); chan; chan = next) {
        next = chan->nextInAll;
        if (!watched(chan)) continue;
        int interest = chan->handlerMask;
        if (interest & QEL_MASK_READ) {
            if (inputReady(chan)) {
                Qel_SetMaxBlockTime(&noTime);
            } else if (chan->flags & QEL_MASK_READ) {
                chan->driver->watchProc(chan->driverData, QEL_MASK_READ);
            }
        }
        if ((interest & QEL_MASK_WRITE) && (chan->flags & QEL_MASK_WRITE)) {
            chan->driver->watchProc(chan->driverData, QEL_MASK_WRITE);
        }
        if ((interest & QEL_MASK_EXCEPTION) && (chan->flags & (QEL_MASK_READ | QEL_MASK_WRITE))) {
            chan->driver->watchProc(chan->driverData, QEL_MASK_EXCEPTION);
        }
    }
}

int DispatchChannelEvent(Qel_Event *event, int flags) {
    if (!(flags & QEL_EVENT_FILE)) return 0;
    auto *channelEvent = reinterpret_cast<ChannelEvent *>(event);
    int ready = channelEvent->readyMask;
    // The channel itself is not looked at after the first call: a handler may close it,
    // which frees its handlers and repairs this walk.
    HandlerWalk walk = {channelEvent->chan->handlers, walks};
    walks = &walk;
    while (ChannelHandler *handler = walk.nextHandler) {
        walk.nextHandler = handler->next;
        if (handler->mask & ready) handler->proc(handler->data, ready);
    }
    walks = walk.outer;
    return 1;
}

void ChannelReadyCheck(void *, int flags) {
    if (!(flags & QEL_EVENT_FILE)) return;
    Qel_Channel next;
    for (Qel_Channel chan = QelFirstChannel(); chan; chan = next) {
        next = chan->nextInAll;
        if (!watched(chan)) continue;
        int interest = chan->handlerMask;
        const Qel_ChannelType *driver = chan->driver;
        int ready = 0;
        if ((interest & QEL_MASK_READ) && (chan->flags & QEL_MASK_READ)) {
            ready |= inputReady(chan) ? QEL_MASK_READ
                                      : driver->readyProc(chan->driverData, QEL_MASK_READ);
        }
        // Output still queued means the channel is not writable yet, whatever the driver
        // says: the background writer has to empty the queue first.
        if ((interest & QEL_MASK_WRITE) && (chan->flags & QEL_MASK_WRITE) &&
            !chan->outputQueueHead) {
            ready |= driver->readyProc(chan->driverData, QEL_MASK_WRITE);
        }
        if ((interest & QEL_MASK_EXCEPTION) && (chan->flags & (QEL_MASK_READ | QEL_MASK_WRITE))) {
            ready |= driver->readyProc(chan->driverData, QEL_MASK_EXCEPTION);
        }
        if (ready) {
            auto *event = static_cast<ChannelEvent *>(QelAlloc(sizeof(ChannelEvent)));
            event->header.serviceProc = DispatchChannelEvent;
            event->chan = chan;
            event->readyMask = ready;
            Qel_QueueEvent(&event->header, QEL_QUEUE_AT_TAIL);
        }
    }
}

int IsEventOfChannel(Qel_Event *event, void *chan) {
    return event->serviceProc == DispatchChannelEvent &&
           reinterpret_cast<ChannelEvent *>(event)->chan == chan;
}

void DeleteChannelSource(void *) {
    Qel_DeleteEventSource(ChannelWatchSetup, ChannelReadyCheck, nullptr);
    sourceCreated = false;
}

ChannelHandler **linkTo(Qel_Channel chan, Qel_ChannelProc *proc, void *data) {
    ChannelHandler **link = &chan->handlers;
    while (*link && !((*link)->proc == proc && (*link)->data == data)) link = &(*link)->next;
    return link;
}

}  // namespace

void Qel_CreateChannelHandler(Qel_Channel chan, int mask, Qel_ChannelProc *proc, void *data) {
    if (!sourceCreated) {
        sourceCreated = true;
        Qel_CreateEventSource(ChannelWatchSetup, ChannelReadyCheck, nullptr);
        Qel_CreateExitHandler(DeleteChannelSource, nullptr);
    }
    ChannelHandler *handler = *linkTo(chan, proc, data);
    if (!handler) {
        handler = new ChannelHandler{chan, 0, proc, data, chan->handlers};
        chan->handlers = handler;
    }
    handler->mask = mask;
    recomputeMask(chan);
}

void Qel_DeleteChannelHandler(Qel_Channel chan, Qel_ChannelProc *proc, void *data) {
    ChannelHandler **link = linkTo(chan, proc, data);
    ChannelHandler *handler = *link;
    if (!handler) return;
    skipInWalks(handler, handler->next);
    *link = handler->next;
    delete handler;
    recomputeMask(chan);
}

void QelForgetChannelEvents(Qel_Channel chan) {
    // A handler running now may be closing its own channel: dispatches of this
    // channel stop after it.
    while (ChannelHandler *handler = chan->handlers) {
        skipInWalks(handler, nullptr);
        chan->handlers = handler->next;
        delete handler;
    }
    chan->handlerMask = 0;
    QelFreeEventScripts(chan);
    Qel_DeleteEvents(IsEventOfChannel, chan);
}
