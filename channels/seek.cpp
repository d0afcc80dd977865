// Channel positions: Qel_Seek drops buffered input, writes buffered output and moves
// the driver; Qel_Tell corrects the driver's position by what the buffers hold.
#include "channels/channel.h"

#include <cerrno>

namespace {

// The first reason the channel cannot be positioned, or 0. A pending background error
// is reported (and cleared) first.
int positionRefusal(Qel_Channel chan, bool goneFirst) {
    if (int error = chan->pendingError) {
        chan->pendingError = 0;
        return error;
    }
    bool gone = chan->flags & QEL_CHAN_DRIVER_GONE;
    if (goneFirst && gone) return EINVAL;
    if (!(chan->flags & (QEL_MASK_READ | QEL_MASK_WRITE))) return EACCES;
    if (gone || !chan->driver->repositionProc) return EINVAL;
    return 0;
}

int bufferedOutput(Qel_Channel chan) {
    int total = 0;
    for (ChannelBuffer *b = chan->outputQueueHead; b; b = b->next) total += b->pending();
    if (chan->currentOutput) total += chan->currentOutput->pending();
    return total;
}

int setDriverMode(Qel_Channel chan, int mode) {
    if (!chan->driver->setModeProc) return 0;
    return chan->driver->setModeProc(chan->driverData, mode);
}

}  // namespace

long Qel_Seek(Qel_Channel chan, long offset, int origin) {
    if (int error = positionRefusal(chan, false)) {
        errno = error;
        return -1;
    }
    int input = Qel_InputBuffered(chan);
    int output = bufferedOutput(chan);
    if (chan->currentOutput && chan->currentOutput->pending() > 0) {
        chan->flags |= QEL_CHAN_OUTPUT_DUE;
    }
    if (input && output) {
        errno = EFAULT;
        return -1;
    }
    // The driver is ahead of the reader by the input not yet consumed.
    if (origin == 1) offset -= input;
    QelDropQueuedInput(chan, false);
    chan->flags &= ~(QEL_CHAN_AT_EOF | QEL_CHAN_EOF_KEPT | QEL_CHAN_WOULD_BLOCK |
                     QEL_CHAN_PENDING_CR);

    // Buffered output must reach the driver before it moves, so a non-blocking channel
    // writes it in blocking mode.
    bool wasNonBlocking = chan->flags & QEL_CHAN_NO_WAIT;
    if (wasNonBlocking) {
        if (int error = setDriverMode(chan, QEL_BLOCK_MODE_WAIT)) {
            errno = error;
            return -1;
        }
        chan->flags &= ~QEL_CHAN_NO_WAIT;
        QelStopBackgroundWrite(chan);
    }
    long position = -1;
    if (QelFlushChannel(nullptr, chan, false) == 0) {
        int error = 0;
        position = chan->driver->repositionProc(chan->driverData, offset, origin, &error);
        if (position < 0) errno = error;
    }
    if (wasNonBlocking) {
        int savedErrno = errno;
        chan->flags |= QEL_CHAN_NO_WAIT;
        if (int error = setDriverMode(chan, QEL_BLOCK_MODE_NO_WAIT)) {
            errno = error;
            return -1;
        }
        errno = savedErrno;
    }
    return position;
}

long Qel_Tell(Qel_Channel chan) {
    if (int error = positionRefusal(chan, true)) {
        errno = error;
        return -1;
    }
    int input = Qel_InputBuffered(chan);
    int output = bufferedOutput(chan);
    if (input && output) {
        errno = EFAULT;
        return -1;
    }
    int error = 0;
    long position = chan->driver->repositionProc(chan->driverData, 0, 1, &error);
    if (position < 0) {
        errno = error;
        return -1;
    }
    return input ? position - input : position + output;
}
