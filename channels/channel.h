// The channel record and the operations the channel files share: output and input
// buffers, the flush that every output path ends in, and the list of live channels.
// Drivers and commands outside this folder see only qel.h.
#pragma once

#include "qel.h"
#include "events/events.h"

#include <string>
#include <vector>

struct ChannelHandler;    // a procedure called when the channel is ready (channel events)
struct EventScriptRecord; // a `fileevent` script on the channel (channel events)

// Channel flag bits; QEL_MASK_READ and QEL_MASK_WRITE say which directions are open.
enum : unsigned {
    QEL_CHAN_NO_WAIT = 0x0008,          // non-blocking mode
    QEL_CHAN_FLUSH_LINES = 0x0010,      // -buffering line
    QEL_CHAN_FLUSH_EACH = 0x0020,       // -buffering none (neither bit: full)
    QEL_CHAN_OUTPUT_DUE = 0x0040,       // queue and write the current buffer at the next flush
    QEL_CHAN_BACKGROUND_WRITE = 0x0080, // a file handler is writing the output queue
    QEL_CHAN_CLOSING = 0x0100,          // destroy the record once all output is written
    QEL_CHAN_AT_EOF = 0x0200,           // end of file met (driver or end-of-file character)
    QEL_CHAN_EOF_KEPT = 0x0400,         // end of file from the end-of-file character, until a seek
    QEL_CHAN_WOULD_BLOCK = 0x0800,      // the last driver read got less than asked
    QEL_CHAN_PENDING_CR = 0x1000,       // a CR ended the consumed input; its LF may follow
    QEL_CHAN_DRIVER_GONE = 0x2000,      // the driver was shut down at exit: EINVAL from now on
};

constexpr int QEL_DEFAULT_BUFFER_SIZE = 4096;

// A buffer header; `capacity` data bytes follow it in the same allocation.
struct ChannelBuffer {
    int fillEnd;  // bytes stored so far
    int readPos;  // bytes already consumed (input) or written (output)
    int capacity; // data bytes, fixed when the buffer is made
    ChannelBuffer *next;

    char *bytes() { return reinterpret_cast<char *>(this + 1); }
    int pending() const { return fillEnd - readPos; } // bytes not yet consumed or written
};

struct CloseCallback {
    Qel_CloseProc *proc;
    void *data;
};

struct Qel_Channel_ {
    std::string name;                       // unique only within each interpreter's table
    unsigned flags;                         // QEL_MASK_* and QEL_CHAN_* bits
    int inputEol;                           // QEL_EOL_* of input
    int outputEol;                          // QEL_EOL_* of output, never QEL_EOL_AUTO
    int inputEofChar;                       // end-of-file character of input, 0 = none
    int outputEofChar;                      // written once when the channel is destroyed
    int pendingError;                       // errno of a background write, not yet reported
    void *driverData;                       // handed to every driver procedure
    const Qel_ChannelType *driver;
    int refCount;                           // interpreters whose table holds the channel
    std::vector<CloseCallback> closeCallbacks; // oldest first; run from the back
    ChannelBuffer *currentOutput;           // buffer output is collected in, or null
    ChannelBuffer *outputQueueHead;         // buffers waiting to be written, oldest first
    ChannelBuffer *outputQueueTail;
    ChannelBuffer *spareInput;              // one empty buffer kept for the next read
    ChannelBuffer *inputQueueHead;          // input read and not yet consumed, oldest first
    ChannelBuffer *inputQueueTail;
    ChannelHandler *handlers;               // newest first
    int handlerMask;                        // union of the handlers' masks
    Qel_Channel_ *nextInAll;                // the list of all live channels
    EventScriptRecord *eventScripts;        // newest first
    int bufferSize;                         // capacity of buffers made from now on
};

// While alive, a blocking read of the command that made it waits for input together
// with the asynchronous handlers, and runs those marked with the command's interpreter.
// When one fails, the read fails at once (errno EINTR) with nothing consumed, and
// Code() gives the handler's code; its message is the result. A read in a script run
// meanwhile (a channel event) has its own, and the outer one applies again after it.
class InterruptibleRead {
public:
    explicit InterruptibleRead(Qel_Interp *interp);
    ~InterruptibleRead();
    InterruptibleRead(const InterruptibleRead &) = delete;
    InterruptibleRead &operator=(const InterruptibleRead &) = delete;

    int Code() const { return code; }
    // From here on reads wait as before: the command holds input it could not give back.
    void End();

    // Waits until the channel's file is readable: false when a handler failed.
    static bool AwaitInput(Qel_Channel chan);

private:
    CommandWait waiting;
    Qel_Interp *interp;
    InterruptibleRead *outer; // the read of the command running this one, if any
    int code = QEL_OK;
};

// The host's end of line as an output mode: QEL_EOL_LF, or QEL_EOL_CRLF on hosts whose
// text files end lines with CR LF.
int QelNativeEol();

// The newest live channel; the others follow through nextInAll.
Qel_Channel QelFirstChannel();

// A new empty buffer of the given capacity.
ChannelBuffer *QelNewBuffer(int capacity);
// Keeps an emptied buffer for the channel's next input or output, or frees it.
void QelReuseBuffer(Qel_Channel chan, ChannelBuffer *buffer, bool discard);
// Empties the input queue; with discardSpare the buffers and the spare are freed.
void QelDropQueuedInput(Qel_Channel chan, bool discardSpare);
// Writes queued output until done, blocked or failed; 0 or an errno value. Destroys a
// closing channel once nothing is left to write.
int QelFlushChannel(Qel_Interp *interp, Qel_Channel chan, bool fromBackground);
// Ends a background write: clears the flag and removes the output file's handler.
void QelStopBackgroundWrite(Qel_Channel chan);
// Waits until the channel is ready for something in mask; 0 if nothing can wake it.
int QelAwaitChannel(Qel_Channel chan, int mask);
// Removes the record: standard slot, buffers, driver, list link. 0 or an errno value.
int QelDestroyChannel(Qel_Interp *interp, Qel_Channel chan, int error);
// True when the channel is in one of the three standard slots now.
bool QelIsStandardChannel(Qel_Channel chan);
// Empties every standard slot that holds the channel.
void QelClearStandardSlots(Qel_Channel chan);
// The live channel using exactly these files, or null; *inUse tells that one of them
// belongs to a channel in another pairing.
Qel_Channel QelFindChannelForFiles(Qel_File inFile, Qel_File outFile, bool *inUse);

// Channel events (channels/handlers.cpp, channels/eventscripts.cpp): the
// interpreter's fileevent scripts on the channel go; at close, handlers, scripts and
// queued events go without being run.
void QelRemoveInterpEventScripts(Qel_Interp *interp, Qel_Channel chan);
void QelForgetChannelEvents(Qel_Channel chan);
// Frees every fileevent script record of a closing channel whose handlers are gone.
void QelFreeEventScripts(Qel_Channel chan);
