// Channel life: creation, the list of live channels, the three standard slots, close
// callbacks, closing and destruction, and the cleanup at process exit.
#include "channels/channel.h"
#include "channels/channels.h"
#include "platform/platform.h"

#include <cerrno>

namespace {

Qel_Channel_ *allChannels = nullptr; // newest first
bool exitCleanupRegistered = false;

struct StandardSlot {
    bool initialised; // the default channel was tried, or a channel was stored
    Qel_Channel chan;
};
StandardSlot standardSlots[3]; // input, output, error

StandardSlot *slotFor(int type) {
    switch (type) {
    case QEL_STD_INPUT: return &standardSlots[0];
    case QEL_STD_OUTPUT: return &standardSlots[1];
    case QEL_STD_ERROR: return &standardSlots[2];
    }
    return nullptr;
}

void FreeChannelRecord(char *block) { delete reinterpret_cast<Qel_Channel_ *>(block); }

// At exit, registered channels keep their records (interpreters may still name them)
// but lose their drivers; unregistered ones are closed.
void CloseChannelsAtExit(void *) {
    Qel_Channel next;
    for (Qel_Channel chan = allChannels; chan; chan = next) {
        next = chan->nextInAll;
        Qel_SetChannelOption(nullptr, chan, "-blocking", "on");
        if (chan->refCount > 0) {
            if (chan->flags & QEL_MASK_WRITE) Qel_Flush(chan);
            chan->driver->closeDriverProc(chan->driverData, nullptr);
            chan->driverData = nullptr;
            chan->flags |= QEL_CHAN_DRIVER_GONE;
        } else {
            Qel_Close(nullptr, chan);
        }
    }
}

}  // namespace

int QelNativeEol() { return QelpNativeLineEnd()[0] == '\r' ? QEL_EOL_CRLF : QEL_EOL_LF; }

Qel_Channel QelFirstChannel() { return allChannels; }

Qel_Channel Qel_CreateChannel(const Qel_ChannelType *driver, const char *name,
                              void *driverData, int mask) {
    if (!name) Qel_Panic("Qel_CreateChannel: NULL channel name");
    auto *chan = new Qel_Channel_{};
    chan->name = name;
    chan->flags = static_cast<unsigned>(mask) & (QEL_MASK_READ | QEL_MASK_WRITE);
    chan->inputEol = QEL_EOL_AUTO;
    chan->outputEol = QelNativeEol();
    chan->driverData = driverData;
    chan->driver = driver;
    chan->bufferSize = QEL_DEFAULT_BUFFER_SIZE;
    chan->nextInAll = allChannels;
    allChannels = chan;
    if (!exitCleanupRegistered) {
        exitCleanupRegistered = true;
        Qel_CreateExitHandler(CloseChannelsAtExit, nullptr);
    }
    // Each query may first make that slot's default channel, so the new channel only
    // takes a slot whose default could not be made or whose channel was closed: a
    // file opened while descriptor 1 is closed becomes standard output.
    if (!Qel_GetStdChannel(QEL_STD_INPUT)) {
        Qel_SetStdChannel(chan, QEL_STD_INPUT);
    } else if (!Qel_GetStdChannel(QEL_STD_OUTPUT)) {
        Qel_SetStdChannel(chan, QEL_STD_OUTPUT);
    } else if (!Qel_GetStdChannel(QEL_STD_ERROR)) {
        Qel_SetStdChannel(chan, QEL_STD_ERROR);
    }
    return chan;
}

const char *Qel_GetChannelName(Qel_Channel chan) { return chan->name.c_str(); }
const Qel_ChannelType *Qel_GetChannelType(Qel_Channel chan) { return chan->driver; }
void *Qel_GetChannelInstanceData(Qel_Channel chan) { return chan->driverData; }

Qel_File Qel_GetChannelFile(Qel_Channel chan, int direction) {
    // A channel whose driver closed at exit has no files left.
    if (chan->flags & QEL_CHAN_DRIVER_GONE) return nullptr;
    return chan->driver->fileForDirectionProc(chan->driverData, direction);
}

int Qel_GetChannelBufferSize(Qel_Channel chan) { return chan->bufferSize; }

void Qel_SetChannelBufferSize(Qel_Channel chan, int size) {
    chan->bufferSize = size < 10 || size > 1048576 ? QEL_DEFAULT_BUFFER_SIZE : size;
}

Qel_Channel Qel_GetStdChannel(int type) {
    StandardSlot *slot = slotFor(type);
    if (!slot) return nullptr;
    if (!slot->initialised) {
        slot->initialised = true;
        // Creating the default may itself fill the slot (see Qel_CreateChannel); the
        // result is the same channel.
        slot->chan = QelGetDefaultStdChannel(type);
    }
    return slot->chan;
}

void Qel_SetStdChannel(Qel_Channel chan, int type) {
    if (StandardSlot *slot = slotFor(type)) {
        slot->chan = chan;
        slot->initialised = chan != nullptr;
    }
}

bool QelIsStandardChannel(Qel_Channel chan) {
    for (const StandardSlot &slot : standardSlots) {
        if (slot.chan == chan) return true;
    }
    return false;
}

void QelClearStandardSlots(Qel_Channel chan) {
    // A channel created while several slots were empty may sit in more than one.
    for (StandardSlot &slot : standardSlots) {
        if (slot.chan == chan) slot = StandardSlot{false, nullptr};
    }
}

void Qel_CreateCloseHandler(Qel_Channel chan, Qel_CloseProc *proc, void *data) {
    chan->closeCallbacks.push_back({proc, data});
}

void Qel_DeleteCloseHandler(Qel_Channel chan, Qel_CloseProc *proc, void *data) {
    auto &callbacks = chan->closeCallbacks;
    for (auto it = callbacks.end(); it != callbacks.begin();) {
        --it;
        if (it->proc == proc && it->data == data) {
            callbacks.erase(it);
            return;
        }
    }
}

int Qel_Close(Qel_Interp *interp, Qel_Channel chan) {
    if (chan->refCount > 0) Qel_Panic("called Qel_Close on channel with refcount > 0");
    QelForgetChannelEvents(chan);
    // Each callback leaves the list before it runs, so it may add or remove others.
    while (!chan->closeCallbacks.empty()) {
        CloseCallback callback = chan->closeCallbacks.back();
        chan->closeCallbacks.pop_back();
        callback.proc(callback.data);
    }
    if (chan->currentOutput && chan->currentOutput->pending() > 0) {
        chan->flags |= QEL_CHAN_OUTPUT_DUE;
    }
    chan->flags |= QEL_CHAN_CLOSING;
    // The flush destroys the record once all output is written, or leaves that to
    // the background writer.
    return QelFlushChannel(interp, chan, false) != 0 ? QEL_ERROR : QEL_OK;
}

int QelDestroyChannel(Qel_Interp *interp, Qel_Channel chan, int error) {
    QelClearStandardSlots(chan);
    QelDropQueuedInput(chan, true);
    QelFree(chan->currentOutput);
    chan->currentOutput = nullptr;
    if (chan->outputQueueHead) Qel_Panic("QelFlush, closed channel: queued output left");
    if (chan->outputEofChar && (chan->flags & QEL_MASK_WRITE)) {
        char c = static_cast<char>(chan->outputEofChar);
        int ignored;
        chan->driver->writeProc(chan->driverData, &c, 1, &ignored);
    }
    chan->flags &= ~static_cast<unsigned>(QEL_MASK_READ | QEL_MASK_WRITE);

    Qel_Channel_ **link = &allChannels;
    while (*link && *link != chan) link = &(*link)->nextInAll;
    if (!*link) Qel_Panic("QelFlushChannel: damaged channel list");
    *link = chan->nextInAll;

    int closeError = chan->driver->closeDriverProc(chan->driverData, interp);
    chan->driverData = nullptr;
    if (chan->pendingError) {
        error = chan->pendingError;
    } else if (error == 0 && closeError != 0) {
        error = closeError;
        errno = closeError;
    }
    Qel_EventuallyFree(chan, FreeChannelRecord);
    return error;
}

Qel_Channel QelFindChannelForFiles(Qel_File inFile, Qel_File outFile, bool *inUse) {
    *inUse = false;
    for (Qel_Channel chan = allChannels; chan; chan = chan->nextInAll) {
        Qel_File chanIn = Qel_GetChannelFile(chan, QEL_MASK_READ);
        Qel_File chanOut = Qel_GetChannelFile(chan, QEL_MASK_WRITE);
        if (!chanIn && !chanOut) continue;
        if (chanIn == inFile && chanOut == outFile) return chan;
        if ((inFile && inFile == chanIn) || (outFile && outFile == chanOut)) {
            *inUse = true;
            return nullptr;
        }
    }
    return nullptr;
}
