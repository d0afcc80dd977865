// Channel output: collecting bytes in fixed buffers with end-of-line translation,
// writing them out in the full, line and none buffering modes, the background writer
// for non-blocking channels, and the reuse of emptied buffers.
#include "channels/channel.h"
#include "core/core.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

void appendBuffer(ChannelBuffer *&head, ChannelBuffer *&tail, ChannelBuffer *buffer) {
    buffer->next = nullptr;
    if (tail) tail->next = buffer;
    else head = buffer;
    tail = buffer;
}

ChannelBuffer *popHead(ChannelBuffer *&head, ChannelBuffer *&tail) {
    ChannelBuffer *buffer = head;
    head = buffer->next;
    if (!head) tail = nullptr;
    return buffer;
}

// Empties a queue of buffers, handing each back for reuse.
void DropQueue(Qel_Channel chan, ChannelBuffer *&head, ChannelBuffer *&tail, bool discardSpare) {
    ChannelBuffer *buffer = head;
    head = tail = nullptr;
    while (buffer) {
        ChannelBuffer *next = buffer->next;
        QelReuseBuffer(chan, buffer, discardSpare);
        buffer = next;
    }
}

void DropQueuedOutput(Qel_Channel chan) {
    DropQueue(chan, chan->outputQueueHead, chan->outputQueueTail, false);
}

void BackgroundFlush(void *data, int) {
    QelFlushChannel(nullptr, static_cast<Qel_Channel>(data), true);
}

// Copies up to `room` output bytes from src into dst in the channel's output mode.
// Returns the source bytes consumed; *stored receives the bytes stored. `crStored`
// carries, within one Qel_Write, that the CR of the LF at src is already stored.
int translateOutput(int mode, const char *src, int count, char *dst, int room, int *stored,
                    bool *crStored) {
    int n = std::min(room, count);
    *stored = n;
    switch (mode) {
    case QEL_EOL_LF:
        std::memcpy(dst, src, n);
        return n;
    case QEL_EOL_CR:
        std::memcpy(dst, src, n);
        std::replace(dst, dst + n, '\n', '\r');
        return n;
    case QEL_EOL_CRLF: {
        // Each slot takes one byte; an LF takes two, so its LF may open the next buffer.
        int consumed = 0;
        for (int slot = 0; slot < n; slot++) {
            char c = src[consumed];
            if (c != '\n') {
                dst[slot] = c;
                consumed++;
            } else if (!*crStored) {
                dst[slot] = '\r';
                *crStored = true;
            } else {
                dst[slot] = '\n';
                *crStored = false;
                consumed++;
            }
        }
        return consumed;
    }
    case QEL_EOL_AUTO:
        Qel_Panic("Qel_Write: AUTO output translation mode not supported");
        break;
    default:
        Qel_Panic("Qel_Write: unknown output translation mode");
        break;
    }
    *stored = 0;
    return 0;
}

}  // namespace

ChannelBuffer *QelNewBuffer(int capacity) {
    auto *buffer = static_cast<ChannelBuffer *>(QelAlloc(sizeof(ChannelBuffer) + capacity));
    *buffer = ChannelBuffer{0, 0, capacity, nullptr};
    return buffer;
}

void QelReuseBuffer(Qel_Channel chan, ChannelBuffer *buffer, bool discard) {
    if (!discard) {
        *buffer = ChannelBuffer{0, 0, buffer->capacity, nullptr};
        if (chan->flags & QEL_MASK_READ) {
            if (!chan->inputQueueHead) {
                chan->inputQueueHead = chan->inputQueueTail = buffer;
                return;
            }
            if (!chan->spareInput) {
                chan->spareInput = buffer;
                return;
            }
        }
        if ((chan->flags & QEL_MASK_WRITE) && !chan->currentOutput) {
            chan->currentOutput = buffer;
            return;
        }
    }
    QelFree(buffer);
}

void QelDropQueuedInput(Qel_Channel chan, bool discardSpare) {
    DropQueue(chan, chan->inputQueueHead, chan->inputQueueTail, discardSpare);
    if (discardSpare) {
        QelFree(chan->spareInput);
        chan->spareInput = nullptr;
    }
}

int Qel_Write(Qel_Channel chan, const char *bytes, int count) {
    if (chan->pendingError) {
        errno = chan->pendingError;
        chan->pendingError = 0;
        return -1;
    }
    if (!(chan->flags & QEL_MASK_WRITE)) {
        errno = EACCES;
        return -1;
    }
    if (count < 0) {
        size_t length = std::strlen(bytes);
        if (length > size_t(INT_MAX)) { // more than the count answered can tell
            errno = EOVERFLOW;
            return -1;
        }
        count = static_cast<int>(length);
    }
    int total = 0;
    bool crStored = false;
    while (count > 0) {
        if (!chan->currentOutput) chan->currentOutput = QelNewBuffer(chan->bufferSize);
        ChannelBuffer *buffer = chan->currentOutput;
        int stored;
        int consumed = translateOutput(chan->outputEol, bytes, count,
                                       buffer->bytes() + buffer->fillEnd,
                                       buffer->capacity - buffer->fillEnd, &stored, &crStored);
        if (stored == 0) { // an unusable output mode, or a full buffer the driver lost
            errno = EINVAL;
            return -1;
        }
        buffer->fillEnd += stored;
        if (!(chan->flags & QEL_CHAN_OUTPUT_DUE)) {
            if (buffer->fillEnd == buffer->capacity ||
                ((chan->flags & QEL_CHAN_FLUSH_LINES) && std::memchr(bytes, '\n', consumed)) ||
                (chan->flags & QEL_CHAN_FLUSH_EACH)) {
                chan->flags |= QEL_CHAN_OUTPUT_DUE;
            }
        }
        bytes += consumed;
        count -= consumed;
        total += consumed;
        if ((chan->flags & QEL_CHAN_OUTPUT_DUE) && QelFlushChannel(nullptr, chan, false) != 0) {
            return -1;
        }
    }
    return total;
}

int QelFlushChannel(Qel_Interp *interp, Qel_Channel chan, bool fromBackground) {
    if (chan->flags & QEL_CHAN_DRIVER_GONE) {
        errno = EINVAL;
        return -1;
    }
    int error = 0;
    for (;;) {
        ChannelBuffer *current = chan->currentOutput;
        if (current && (current->fillEnd == current->capacity ||
                        ((chan->flags & QEL_CHAN_OUTPUT_DUE) && !chan->outputQueueHead))) {
            chan->flags &= ~QEL_CHAN_OUTPUT_DUE;
            chan->currentOutput = nullptr;
            appendBuffer(chan->outputQueueHead, chan->outputQueueTail, current);
        }
        // While the background writer owns the queue it also writes what was just queued.
        if (!fromBackground && (chan->flags & QEL_CHAN_BACKGROUND_WRITE)) return 0;
        ChannelBuffer *head = chan->outputQueueHead;
        if (!head) break;
        if (head->pending() > 0) {
            int result = chan->driver->writeProc(chan->driverData, head->bytes() + head->readPos,
                                                 head->pending(), &error);
            if (result < 0) {
                if (error == EINTR) continue;
                if (error == EAGAIN || error == EWOULDBLOCK) {
                    Qel_File file = Qel_GetChannelFile(chan, QEL_MASK_WRITE);
                    if (file && (chan->flags & QEL_CHAN_NO_WAIT)) {
                        if (!(chan->flags & QEL_CHAN_BACKGROUND_WRITE)) {
                            Qel_CreateFileHandler(file, QEL_MASK_WRITE, BackgroundFlush, chan);
                            chan->flags |= QEL_CHAN_BACKGROUND_WRITE;
                        }
                        error = 0;
                        break;
                    }
                    // Blocking, or no OS file to hand to the background writer: wait
                    // and write again rather than drop the output.
                    if (QelAwaitChannel(chan, QEL_MASK_WRITE)) continue;
                }
                // The output queued now is lost; a background error waits for the
                // next operation on the channel to report it.
                if (fromBackground) {
                    if (!chan->pendingError) chan->pendingError = error;
                } else {
                    errno = error;
                }
                DropQueuedOutput(chan);
                if (chan->flags & QEL_CHAN_CLOSING) {
                    // Nothing more will be written: let the channel go.
                    QelFree(chan->currentOutput);
                    chan->currentOutput = nullptr;
                }
                break;
            }
            head->readPos += result;
            error = 0;
            if (head->pending() > 0) continue;
        }
        QelReuseBuffer(chan, popHead(chan->outputQueueHead, chan->outputQueueTail), false);
    }
    if (!chan->outputQueueHead && (chan->flags & QEL_CHAN_BACKGROUND_WRITE)) {
        QelStopBackgroundWrite(chan);
    }
    ChannelBuffer *current = chan->currentOutput;
    if ((chan->flags & QEL_CHAN_CLOSING) && chan->refCount <= 0 && !chan->outputQueueHead &&
        (!current || current->pending() == 0)) {
        return QelDestroyChannel(interp, chan, error);
    }
    return error;
}

int Qel_Flush(Qel_Channel chan) {
    if (chan->pendingError) {
        errno = chan->pendingError;
        chan->pendingError = 0;
        return QEL_ERROR;
    }
    if (!(chan->flags & QEL_MASK_WRITE)) {
        errno = EACCES;
        return QEL_ERROR;
    }
    if (chan->currentOutput && chan->currentOutput->pending() > 0) {
        chan->flags |= QEL_CHAN_OUTPUT_DUE;
    }
    return QelFlushChannel(nullptr, chan, false) != 0 ? QEL_ERROR : QEL_OK;
}

void QelStopBackgroundWrite(Qel_Channel chan) {
    if (!(chan->flags & QEL_CHAN_BACKGROUND_WRITE)) return;
    chan->flags &= ~QEL_CHAN_BACKGROUND_WRITE;
    if (Qel_File file = Qel_GetChannelFile(chan, QEL_MASK_WRITE)) Qel_DeleteFileHandler(file);
}

int QelAwaitChannel(Qel_Channel chan, int mask) {
    for (;;) {
        chan->driver->watchProc(chan->driverData, mask);
        if (Qel_WaitForEvent(nullptr) != 0) return 0; // nothing is watched: it never comes
        if (int ready = chan->driver->readyProc(chan->driverData, mask)) return ready;
        if (QelLimitTimeUp()) return 0; // the wait ended at a time limit's deadline
    }
}
