// File handlers: one procedure per Qel_File, called from the event loop when the file
// is ready for what it is interested in; and QelWaitForFile, which waits for one file
// outside the loop.
#include "events/timeval.h"
#include "events/events.h"
#include "platform/platform.h"

namespace {

struct FileHandlerRecord {
    Qel_File file;
    int interestMask; // conditions the handler wants to hear of
    int lastReady;    // conditions found by the last poll, not yet dispatched
    Qel_FileProc *handlerProc;
    void *handlerData;
    FileHandlerRecord *next;
};

struct FileEventRecord {
    Qel_Event header;
    Qel_File file;
};

FileHandlerRecord *fileHandlers = nullptr; // newest first
bool fileSourceCreated = false;

FileHandlerRecord *handlerFor(Qel_File file) {
    for (FileHandlerRecord *handler = fileHandlers; handler; handler = handler->next) {
        if (handler->file == file) return handler;
    }
    return nullptr;
}

void PrepareFileHandlers(void *, int flags) {
    if (!(flags & QEL_EVENT_FILE)) return;
    for (FileHandlerRecord *handler = fileHandlers; handler; handler = handler->next) {
        if (handler->interestMask) Qel_WatchFile(handler->file, handler->interestMask);
    }
}

// Callbacks run only when the event is serviced: the handler found then is the one
// called, so a handler deleted or replaced meanwhile is respected.
int DispatchFileEvent(Qel_Event *event, int flags) {
    if (!(flags & QEL_EVENT_FILE)) return 0;
    FileHandlerRecord *handler = handlerFor(reinterpret_cast<FileEventRecord *>(event)->file);
    if (handler) {
        int mask = handler->lastReady & handler->interestMask;
        handler->lastReady = 0;
        if (mask) handler->handlerProc(handler->handlerData, mask);
    }
    return 1;
}

void PollFileHandlers(void *, int flags) {
    if (!(flags & QEL_EVENT_FILE)) return;
    for (FileHandlerRecord *handler = fileHandlers; handler; handler = handler->next) {
        if (!handler->interestMask) continue;
        handler->lastReady = Qel_FileReady(handler->file, handler->interestMask);
        if (handler->lastReady) {
            auto *event = static_cast<FileEventRecord *>(QelAlloc(sizeof(FileEventRecord)));
            event->header.serviceProc = DispatchFileEvent;
            event->file = handler->file;
            Qel_QueueEvent(&event->header, QEL_QUEUE_AT_TAIL);
        }
    }
}

void DeleteFileSource(void *) {
    Qel_DeleteEventSource(PrepareFileHandlers, PollFileHandlers, nullptr);
    fileSourceCreated = false;
}

}  // namespace

void Qel_CreateFileHandler(Qel_File file, int mask, Qel_FileProc *proc, void *data) {
    if (!fileSourceCreated) {
        Qel_CreateEventSource(PrepareFileHandlers, PollFileHandlers, nullptr);
        Qel_CreateExitHandler(DeleteFileSource, nullptr);
        qelFileReleased = Qel_DeleteFileHandler;
        fileSourceCreated = true;
    }
    FileHandlerRecord *handler = handlerFor(file);
    if (!handler) {
        handler = static_cast<FileHandlerRecord *>(QelAlloc(sizeof(FileHandlerRecord)));
        handler->file = file;
        handler->next = fileHandlers;
        fileHandlers = handler;
    }
    handler->interestMask = mask;
    handler->lastReady = 0;
    handler->handlerProc = proc;
    handler->handlerData = data;
}

void Qel_DeleteFileHandler(Qel_File file) {
    for (FileHandlerRecord **link = &fileHandlers; *link; link = &(*link)->next) {
        FileHandlerRecord *handler = *link;
        if (handler->file == file) {
            *link = handler->next;
            QelFree(handler);
            return;
        }
    }
}

int QelWaitForFile(Qel_File file, int mask, int timeout) {
    Qel_TimeValue deadline;
    if (timeout > 0) {
        QelpGetTime(&deadline);
        deadline = QelTimeAfter(deadline, timeout);
    }
    for (;;) {
        Qel_WatchFile(file, mask);
        static const Qel_TimeValue noTime = {0, 0};
        Qel_TimeValue left;
        const Qel_TimeValue *wait = nullptr;
        if (timeout == 0) {
            wait = &noTime;
        } else if (timeout > 0) {
            QelpGetTime(&left);
            left = QelTimeUntil(deadline, left);
            wait = &left;
        }
        // Watching no condition at all, an unlimited wait would never end.
        if (Qel_WaitForEvent(wait) == 1) return 0;
        int ready = Qel_FileReady(file, mask);
        if (ready || timeout == 0) return ready;
        if (timeout > 0) {
            Qel_TimeValue now;
            QelpGetTime(&now);
            if (!QelTimeBefore(now, deadline)) return 0;
        }
    }
}
