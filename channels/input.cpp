// Channel input: reading from the driver into the input queue, end-of-line
// translation and the end-of-file character while copying out, Qel_Read, and Qel_Gets,
// which counts a line over the queued buffers before copying it once.
#include "channels/channel.h"
#include "core/core.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

InterruptibleRead *activeRead = nullptr; // the read that handlers may interrupt, or null

// The error a read must report before anything else, or 0.
int inputRefusal(Qel_Channel chan) {
    if (int error = chan->pendingError) {
        chan->pendingError = 0;
        return error;
    }
    return (chan->flags & QEL_MASK_READ) ? 0 : EACCES;
}

void startInput(Qel_Channel chan) {
    if (!(chan->flags & QEL_CHAN_EOF_KEPT)) chan->flags &= ~QEL_CHAN_AT_EOF;
    chan->flags &= ~QEL_CHAN_WOULD_BLOCK;
}

// Reads once from the driver into the input queue: 0, or an errno value. Only a read
// that has consumed nothing yet may be interrupted (EINTR).
int FillInput(Qel_Channel chan, bool interruptible) {
    if (chan->flags & QEL_CHAN_DRIVER_GONE) {
        errno = EINVAL;
        return EINVAL;
    }
    ChannelBuffer *buffer = chan->inputQueueTail;
    if (!buffer || buffer->fillEnd == buffer->capacity) {
        buffer = chan->spareInput ? chan->spareInput : QelNewBuffer(chan->bufferSize);
        chan->spareInput = nullptr;
        *buffer = ChannelBuffer{0, 0, buffer->capacity, nullptr};
        if (chan->inputQueueTail) chan->inputQueueTail->next = buffer;
        else chan->inputQueueHead = buffer;
        chan->inputQueueTail = buffer;
    }
    for (;;) {
        if (chan->flags & QEL_CHAN_AT_EOF) return 0;
        // Under a time limit a blocking read waits for input no longer than its deadline.
        if (qelLimitsActive && !(chan->flags & QEL_CHAN_NO_WAIT) && QelLimitTimeLeft() >= 0 &&
            !QelAwaitChannel(chan, QEL_MASK_READ) && QelLimitTimeUp()) {
            errno = EAGAIN;
            return EAGAIN;
        }
        if (interruptible && !(chan->flags & QEL_CHAN_NO_WAIT) &&
            !InterruptibleRead::AwaitInput(chan)) {
            errno = EINTR;
            return EINTR;
        }
        int wanted = buffer->capacity - buffer->fillEnd;
        int error = 0;
        int got = chan->driver->readProc(chan->driverData, buffer->bytes() + buffer->fillEnd,
                                         wanted, &error);
        if (got == 0) {
            chan->flags |= QEL_CHAN_AT_EOF;
            return 0;
        }
        if (got > 0) {
            buffer->fillEnd += got;
            if (got < wanted) chan->flags |= QEL_CHAN_WOULD_BLOCK;
            return 0;
        }
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            chan->flags |= QEL_CHAN_WOULD_BLOCK;
            if (!(chan->flags & QEL_CHAN_NO_WAIT) && QelAwaitChannel(chan, QEL_MASK_READ)) continue;
            error = EAGAIN;
        }
        errno = error;
        return error;
    }
}

// Copies bytes from src to dst + delivered until `stop` or `limit` bytes; returns
// the bytes copied and adds them to delivered.
int copyUntil(const char *src, char stop, int limit, char *dst, int &delivered) {
    auto *hit = static_cast<const char *>(std::memchr(src, stop, limit));
    int n = hit ? static_cast<int>(hit - src) : limit;
    std::memcpy(dst + delivered, src, n);
    delivered += n;
    return n;
}

// True when no buffer after this one holds input (the read that met the end of the
// stream may have left an empty one).
bool nothingAfter(const ChannelBuffer *buffer) {
    for (const ChannelBuffer *b = buffer->next; b; b = b->next) {
        if (b->pending() > 0) return false;
    }
    return true;
}

// Translates from the head buffer into dst, delivering at most `space` bytes.
// Returns the bytes delivered; consumed bytes may exceed them (a CR LF gives one LF).
int translateHead(Qel_Channel chan, ChannelBuffer *buffer, char *dst, int space) {
    char *data = buffer->bytes();
    int i = buffer->readPos;
    int end = buffer->fillEnd;
    // The end-of-file character stops the input before it and stays unconsumed. No
    // translation consumes more than two bytes per byte delivered, plus one.
    bool eofHere = false;
    if (chan->inputEofChar) {
        int window = static_cast<int>(std::min<long>(end - i, 2L * space + 2));
        if (auto *hit = static_cast<char *>(
                std::memchr(data + i, chan->inputEofChar & 0xff, window))) {
            end = static_cast<int>(hit - data);
            eofHere = true;
        }
    }
    if (eofHere && i == end) chan->flags |= QEL_CHAN_AT_EOF | QEL_CHAN_EOF_KEPT;
    int delivered = 0;
    unsigned &flags = chan->flags;
    switch (chan->inputEol) {
    case QEL_EOL_LF:
    case QEL_EOL_CR:
        delivered = std::min(space, end - i);
        std::memcpy(dst, data + i, delivered);
        if (chan->inputEol == QEL_EOL_CR) std::replace(dst, dst + delivered, '\r', '\n');
        i += delivered;
        break;
    case QEL_EOL_CRLF:
        while (delivered < space && i < end) {
            if (flags & QEL_CHAN_PENDING_CR) {
                // The CR before this byte: with an LF it was a line end; otherwise it
                // is delivered as itself, and a second CR waits in its place.
                if (data[i] == '\n') {
                    flags &= ~QEL_CHAN_PENDING_CR;
                    dst[delivered++] = '\n';
                    i++;
                    continue;
                }
                dst[delivered++] = '\r';
                if (data[i] == '\r') i++;
                else flags &= ~QEL_CHAN_PENDING_CR;
                continue;
            }
            i += copyUntil(data + i, '\r', std::min(space - delivered, end - i), dst, delivered);
            if (i < end && data[i] == '\r' && delivered < space) {
                flags |= QEL_CHAN_PENDING_CR;
                i++;
            }
        }
        // A CR that ends the input, at the end of the stream or before the end-of-file
        // character, is delivered as itself.
        if ((flags & QEL_CHAN_PENDING_CR) && i == end && delivered < space &&
            (eofHere || ((flags & QEL_CHAN_AT_EOF) && nothingAfter(buffer)))) {
            flags &= ~QEL_CHAN_PENDING_CR;
            dst[delivered++] = '\r';
        }
        break;
    case QEL_EOL_AUTO:
        // An LF right after a CR that ended the previous buffer completes that CR LF.
        if (i < end && (flags & QEL_CHAN_PENDING_CR)) {
            flags &= ~QEL_CHAN_PENDING_CR;
            if (data[i] == '\n') i++;
        }
        while (delivered < space && i < end) {
            i += copyUntil(data + i, '\r', std::min(space - delivered, end - i), dst, delivered);
            if (i < end && data[i] == '\r' && delivered < space) {
                dst[delivered++] = '\n';
                i++;
                // The LF of a CR LF may still be to come when the CR ends the buffer.
                if (i == buffer->fillEnd) flags |= QEL_CHAN_PENDING_CR;
                else if (i < end && data[i] == '\n') i++;
            }
        }
        break;
    default:
        Qel_Panic("unknown eol translation mode");
        break;
    }
    buffer->readPos = i;
    if (eofHere && i == end) flags |= QEL_CHAN_AT_EOF | QEL_CHAN_EOF_KEPT;
    return delivered;
}

// Delivers up to `space` translated bytes from the input queue, 0 when it holds none.
int TranslateInput(Qel_Channel chan, char *dst, int space) {
    for (;;) {
        ChannelBuffer *buffer = chan->inputQueueHead;
        if (!buffer) return 0;
        int delivered = translateHead(chan, buffer, dst, space);
        if (buffer->pending() > 0) return delivered;
        chan->inputQueueHead = buffer->next;
        if (!chan->inputQueueHead) chan->inputQueueTail = nullptr;
        QelReuseBuffer(chan, buffer, false);
        // Bytes that translate to nothing (a CR waiting for its LF) may have used up
        // the buffer; the next one may still have something to give.
        ChannelBuffer *next = chan->inputQueueHead;
        if (delivered > 0 || !next || next->pending() == 0) return delivered;
    }
}

// Where a line count over the input queue has got to.
struct LineScan {
    ChannelBuffer *buffer; // buffer being scanned, null before the first
    int pos;               // next byte of it to look at
    int64_t count;         // bytes of the line so far, as TranslateInput will deliver them
    bool crSeen;           // the byte before pos was a CR (auto: a CR that ended the
                           // previous line, whose LF is to be dropped)
    bool pendingCr;        // crlf: a CR consumed before the scan, not yet counted
};

// Counts bytes of one buffer until a line end; true when one was found.
bool scanBufferForLineEnd(Qel_Channel chan, LineScan &scan) {
    ChannelBuffer *buffer = scan.buffer;
    const char *data = buffer->bytes();
    int pos = scan.pos;
    int limit = buffer->fillEnd;
    // The end-of-file character ends the line without being part of it.
    bool eofHere = false;
    if (chan->inputEofChar) {
        if (auto *hit = static_cast<const char *>(
                std::memchr(data + pos, chan->inputEofChar & 0xff, limit - pos))) {
            limit = static_cast<int>(hit - data);
            eofHere = true;
        }
    }
    auto find = [&](char c, int to) {
        auto *hit = static_cast<const char *>(std::memchr(data + pos, c, to - pos));
        return hit ? static_cast<int>(hit - data) : -1;
    };
    auto endAt = [&](int at, int counted) { // the line ends with the byte at `at`
        scan.count += counted;
        scan.pos = at + 1;
        return true;
    };
    switch (chan->inputEol) {
    case QEL_EOL_LF:
    case QEL_EOL_CR: {
        int at = find(chan->inputEol == QEL_EOL_LF ? '\n' : '\r', limit);
        if (at >= 0) return endAt(at, at - pos + 1);
        break;
    }
    case QEL_EOL_CRLF:
        // A CR consumed by an earlier read goes out as the LF of a CR LF, or as itself
        // before anything else.
        if (scan.pendingCr && (pos < limit || eofHere)) {
            scan.pendingCr = false;
            scan.count++;
            if (pos < limit && data[pos] == '\n') return endAt(pos, 0);
        }
        // Only an LF after a CR ends the line, and the LF is not counted.
        for (int at; pos < limit && (at = find('\n', limit)) >= 0;) {
            if (at > pos ? data[at - 1] == '\r' : scan.crSeen) return endAt(at, at - pos);
            scan.count += at - pos + 1;
            scan.crSeen = false;
            pos = at + 1;
        }
        if (pos < limit) scan.crSeen = data[limit - 1] == '\r';
        break;
    case QEL_EOL_AUTO: {
        if (pos < limit && scan.crSeen) {
            // The LF of a CR that ended the previous line: drop it here. A CR ends
            // every line, so this can only be the first byte looked at.
            if (data[pos] == '\n') {
                buffer->readPos = ++pos;
                chan->flags &= ~QEL_CHAN_PENDING_CR;
            }
            scan.crSeen = false;
        }
        int lf = find('\n', limit);
        int cr = find('\r', lf >= 0 ? lf : limit);
        int at = cr >= 0 ? cr : lf;
        if (at >= 0) return endAt(at, at - pos + 1);
        break;
    }
    default:
        Qel_Panic("unknown eol translation mode");
        return false;
    }
    scan.count += limit - pos;
    scan.pos = limit;
    if (eofHere) chan->flags |= QEL_CHAN_AT_EOF | QEL_CHAN_EOF_KEPT;
    return eofHere;
}

// Reads until the input queue holds a whole line; its translated length, or -1 at
// end of file with nothing queued, when blocked, or on error. *ended tells that the
// line has a line end (whose LF the count includes), not just the end of the input.
// The scan resumes where it stopped after each read, so a long line is looked at once.
// A line longer than the largest text stops the scan: its length then passes that.
int64_t WaitForLineEnd(Qel_Channel chan, bool *ended) {
    bool pendingCr = chan->flags & QEL_CHAN_PENDING_CR;
    LineScan scan{nullptr, 0, 0, pendingCr && chan->inputEol == QEL_EOL_AUTO,
                  pendingCr && chan->inputEol == QEL_EOL_CRLF};
    for (;;) {
        if (!scan.buffer && (scan.buffer = chan->inputQueueHead)) scan.pos = scan.buffer->readPos;
        bool found = false;
        while (scan.buffer && !(found = scanBufferForLineEnd(chan, scan)) && scan.buffer->next) {
            scan.buffer = scan.buffer->next;
            scan.pos = scan.buffer->readPos;
        }
        *ended = found && !(chan->flags & QEL_CHAN_EOF_KEPT);
        if (found && scan.count > 0) {
            chan->flags &= ~QEL_CHAN_WOULD_BLOCK;
            return scan.count;
        }
        if (chan->flags & QEL_CHAN_AT_EOF) {
            if (scan.pendingCr) scan.count++; // a CR that ended the stream
            return scan.count > 0 ? scan.count : -1;
        }
        if (scan.count > static_cast<int64_t>(QEL_MAX_TEXT)) return scan.count;
        if (chan->flags & QEL_CHAN_WOULD_BLOCK) {
            if (chan->flags & QEL_CHAN_NO_WAIT) return -1;
            chan->flags &= ~QEL_CHAN_WOULD_BLOCK;
        }
        // A line that goes on and on is held to the limits of the value it becomes.
        if (qelLimitsActive &&
            (QelLimitTimeUp() || !QelValueFits(size_t(scan.count), size_t(chan->bufferSize)))) {
            errno = EAGAIN;
            return -1;
        }
        int error = FillInput(chan, true); // the line is still queued
        if (error == EAGAIN) chan->flags |= QEL_CHAN_WOULD_BLOCK;
        if (error) return -1;
    }
}

}  // namespace

InterruptibleRead::InterruptibleRead(Qel_Interp *interp) : interp(interp), outer(activeRead) {
    activeRead = this;
}

InterruptibleRead::~InterruptibleRead() { End(); }

void InterruptibleRead::End() {
    if (activeRead == this) activeRead = outer;
}

bool InterruptibleRead::AwaitInput(Qel_Channel chan) {
    // With no handler nothing can be marked: the read may block in the driver.
    InterruptibleRead *read = QelAsyncHandlersExist() ? activeRead : nullptr;
    Qel_File file = read ? Qel_GetChannelFile(chan, QEL_MASK_READ) : nullptr;
    int kind;
    uintptr_t handle = file ? Qel_GetFileInfo(file, &kind) : 0;
    if (!file || kind != QEL_FILE_DESCRIPTOR) return true;
    while (!QelAwaitReadableOrMark(int(handle))) {
        read->code = read->waiting.Interrupted(read->interp);
        if (read->code != QEL_OK) return false;
    }
    return true;
}

int Qel_Read(Qel_Channel chan, char *buffer, int count) {
    if (int error = inputRefusal(chan)) {
        errno = error;
        return -1;
    }
    startInput(chan);
    int delivered = 0;
    while (delivered < count) {
        int got = TranslateInput(chan, buffer + delivered, count - delivered);
        if (got > 0) {
            delivered += got;
            continue;
        }
        if (chan->flags & QEL_CHAN_AT_EOF) return delivered;
        if (chan->flags & QEL_CHAN_WOULD_BLOCK) {
            if (chan->flags & QEL_CHAN_NO_WAIT) return delivered;
            chan->flags &= ~QEL_CHAN_WOULD_BLOCK;
        }
        int error = FillInput(chan, delivered == 0);
        if (error == EAGAIN) return delivered;
        if (error) return -1;
    }
    chan->flags &= ~QEL_CHAN_WOULD_BLOCK;
    return delivered;
}

int Qel_Gets(Qel_Channel chan, Qel_DString *line) {
    if (int error = inputRefusal(chan)) {
        errno = error;
        return -1;
    }
    startInput(chan);
    bool ended;
    int64_t found = WaitForLineEnd(chan, &ended);
    if (found < 0) return -1;
    if (found == 0) return (chan->flags & (QEL_CHAN_AT_EOF | QEL_CHAN_WOULD_BLOCK)) ? -1 : 0;
    int oldLength = Qel_DStringLength(line);
    // A line that would make the text too long stays queued, and the read fails.
    if (found > static_cast<int64_t>(QEL_MAX_TEXT - oldLength)) {
        QelRefuseText();
        errno = EOVERFLOW;
        return -1;
    }
    int length = static_cast<int>(found);
    Qel_DStringSetLength(line, oldLength + length);
    char *dst = Qel_DStringValue(line) + oldLength;
    int delivered = 0;
    while (delivered < length) {
        int got = TranslateInput(chan, dst + delivered, length - delivered);
        if (got == 0) break;
        delivered += got;
    }
    // A line that ends the input keeps an LF that is part of it (cr and crlf modes).
    if (ended && delivered > 0 && dst[delivered - 1] == '\n') delivered--;
    Qel_DStringSetLength(line, oldLength + delivered);
    return delivered;
}

int Qel_InputBuffered(Qel_Channel chan) {
    int total = 0;
    for (ChannelBuffer *b = chan->inputQueueHead; b; b = b->next) total += b->pending();
    return total;
}

int Qel_Eof(Qel_Channel chan) {
    if (chan->flags & QEL_CHAN_EOF_KEPT) return 1;
    return (chan->flags & QEL_CHAN_AT_EOF) && Qel_InputBuffered(chan) == 0;
}

int Qel_InputBlocked(Qel_Channel chan) { return (chan->flags & QEL_CHAN_WOULD_BLOCK) != 0; }
