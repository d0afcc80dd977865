// The commands that close, write, read and flush channels: close, puts, gets, read
// and flush.
#include "channels/channel.h"
#include "channels/cmdutil.h"
#include "core/core.h"
#include "channels/channels.h"
#include "platform/nulwords.h"
#include "vars/vars.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// The channel a word names, as QelChannelArgument finds it; a name holding a NUL
// names none (it must not find the channel named by its bytes before the NUL).
Qel_Channel channelNamed(Qel_Interp *interp, Value *name, int need) {
    if (QelHoldsNul(name)) {
        QelNulChannelFailure(interp, name);
        return nullptr;
    }
    return QelChannelArgument(interp, QelValueText(name), need);
}

// Makes a dynamic string at least `length` long, doubling its storage so that a
// string grown chunk by chunk is copied only a logarithmic number of times.
char *growTo(Qel_DString *ds, int length) {
    // With 4096 bytes of storage and 5000 wanted, the length is set to 10000 and then back to
    // 5000, which leaves room for the chunks that follow. The product is formed as a long and
    // capped at INT_MAX - 1 before it becomes an int again.
    if (length >= ds->capacity) {
        long doubled = 2L * length;
        Qel_DStringSetLength(ds, static_cast<int>(std::min<long>(doubled, INT_MAX - 1)));
    }
    Qel_DStringSetLength(ds, length);
    return Qel_DStringValue(ds);
}

// Stores a line read into the variable `name`. A short line is copied into the
// storage of the variable's value, which a loop of gets reuses; a long one is
// handed over without a copy, as is any line for a name holding a NUL (an element
// name may). False with the message left.
bool storeLine(Qel_Interp *interp, Value *name, Qel_DString *line) {
    constexpr int flags = QEL_VAR_REPORT_ERRORS | QEL_VAR_SPLIT_NAME;
    if (line->text == line->inlineStorage && !QelHoldsNul(name)) {
        return QelSetVarBytes(interp, QelValueText(name), nullptr, line->text,
                              size_t(line->textLength), flags) != nullptr;
    }
    Value *text = QelNewValueFromDString(line);
    QelHoldValue(text);
    Value *stored = QelSetVarNamed(interp, name, text, flags);
    QelReleaseValueHold(text);
    return stored != nullptr;
}

}  // namespace

int Qel_CloseCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return QelWrongArgs(interp, argv[0], " channelId");
    Qel_Channel chan = QelChannelArgument(interp, argv[1], 0);
    if (!chan) return QEL_ERROR;
    if (Qel_UnregisterChannel(interp, chan) == QEL_OK) return QEL_OK;
    // A pipe's close leaves the command's error output, every byte of it, which ends
    // in a newline.
    size_t length;
    const char *message = QelResultBytes(QelAsInterp(interp), &length);
    if (length > 0 && message[length - 1] == '\n') length--;
    if (length == 0) return QelPosixFailure(interp, "error closing", argv[1]);
    // Replacing the result keeps the errorCode the close set (how a child ended).
    QelSetResultValue(interp, QelNewValue(message, length));
    return QEL_ERROR;
}

int Qel_PutsCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    const char *argv0 = QelValueText(objv[0]);
    int i = 1;
    bool newline = true;
    if (objc >= 2 && std::strcmp(QelValueText(objv[1]), "-nonewline") == 0) {
        newline = false;
        i = 2;
    }
    if (i < objc - 3 || i >= objc) {
        return QelWrongArgs(interp, argv0, " ?-nonewline? ?channelId? string");
    }
    if (objc - i == 3) {
        // The older form: channelId string nonewline.
        const char *word = QelValueText(objv[i + 2]);
        if (std::strncmp(word, "nonewline", QelValueLength(objv[i + 2])) != 0) {
            Qel_AppendResult(interp, "bad argument \"", word, "\": should be \"nonewline\"",
                             nullptr);
            return QEL_ERROR;
        }
        newline = false;
    }
    const char *name = objc - i == 1 ? "stdout" : QelValueText(objv[i]);
    Value *text = objc - i == 1 ? objv[i] : objv[i + 1];
    Qel_Channel chan = objc - i == 1 ? QelChannelArgument(interp, name, QEL_MASK_WRITE)
                                     : channelNamed(interp, objv[i], QEL_MASK_WRITE);
    if (!chan) return QEL_ERROR;
    if (Qel_Write(chan, QelValueText(text), static_cast<int>(QelValueLength(text))) < 0 ||
        (newline && Qel_Write(chan, "\n", 1) < 0)) {
        return QelPosixFailure(interp, "error writing", name);
    }
    return QEL_OK;
}

int Qel_GetsCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc != 2 && objc != 3) {
        return QelWrongArgs(interp, QelValueText(objv[0]), " channelId ?varName?");
    }
    const char *name = QelValueText(objv[1]);
    Qel_Channel chan = channelNamed(interp, objv[1], QEL_MASK_READ);
    if (!chan) return QEL_ERROR;
    Qel_DString line;
    Qel_DStringInit(&line);
    InterruptibleRead reading(interp);
    int length = Qel_Gets(chan, &line);
    reading.End();
    if (reading.Code() != QEL_OK) {
        Qel_DStringFree(&line);
        return reading.Code();
    }
    if (QelLimitReached(QelAsInterp(interp))) {
        Qel_DStringFree(&line);
        return QelLimitFailure(QelAsInterp(interp));
    }
    if (length < 0) {
        if (qelTextRefused) {
            Qel_DStringFree(&line);
            return QelLimitFailure(QelAsInterp(interp));
        }
        if (!Qel_Eof(chan) && !Qel_InputBlocked(chan)) {
            Qel_DStringFree(&line);
            return QelPosixFailure(interp, "error reading", name);
        }
        length = -1;
    }
    if (objc == 2) {
        QelSetResultValue(interp, QelNewValueFromDString(&line));
        return QEL_OK;
    }
    if (!storeLine(interp, objv[2], &line)) return QEL_ERROR;
    QelSetIntResultValue(interp, length);
    return QEL_OK;
}

int Qel_ReadCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    auto fail = [&] {
        const char *argv0 = QelValueText(objv[0]);
        std::string usage = std::string(" channelId ?numBytes?\" or \"") + argv0 +
                            " ?-nonewline? channelId";
        return QelWrongArgs(interp, argv0, usage.c_str());
    };
    if (objc != 2 && objc != 3) return fail();
    int i = 1;
    bool dropNewline = false;
    if (std::strcmp(QelValueText(objv[1]), "-nonewline") == 0) {
        dropNewline = true;
        if (++i >= objc) return fail();
    }
    const char *name = QelValueText(objv[i]);
    Qel_Channel chan = channelNamed(interp, objv[i], QEL_MASK_READ);
    if (!chan) return QEL_ERROR;
    int wanted = INT_MAX; // to end of file
    if (++i < objc) {
        const char *word = QelValueText(objv[i]);
        if (word[0] >= '0' && word[0] <= '9') {
            if (QelGetIntFromValue(interp, objv[i], &wanted) != QEL_OK) return QEL_ERROR;
        } else if (std::strcmp(word, "nonewline") == 0) {
            dropNewline = true;
        } else {
            Qel_AppendResult(interp, "bad argument \"", word, "\": should be \"nonewline\"",
                             nullptr);
            return QEL_ERROR;
        }
    }
    Qel_DString data;
    Qel_DStringInit(&data);
    int chunk = Qel_GetChannelBufferSize(chan);
    int total = 0;
    constexpr int largest = static_cast<int>(QEL_MAX_TEXT);
    InterruptibleRead reading(interp);
    while (total < wanted) {
        if (total == largest) {
            // A byte past the largest text makes the read fail; the end of the input
            // there does not.
            char past;
            int got = Qel_Read(chan, &past, 1);
            if (got == 0) break;
            Qel_DStringFree(&data);
            if (got < 0) return QelPosixFailure(interp, "error reading", name);
            return QelTextRefusal(QelAsInterp(interp), QEL_OK);
        }
        int asked = std::min({chunk, wanted - total, largest - total});
        size_t grown = size_t(total) + asked;
        if (grown >= size_t(data.capacity) && !QelValueFits(grown, 2 * grown)) {
            Qel_DStringFree(&data);
            return QelLimitFailure(QelAsInterp(interp));
        }
        char *dst = growTo(&data, total + asked) + total;
        int got = Qel_Read(chan, dst, asked);
        if (got < 0) {
            Qel_DStringFree(&data);
            if (reading.Code() != QEL_OK) return reading.Code();
            return QelPosixFailure(interp, "error reading", name);
        }
        total += got;
        if (total > 0) reading.End(); // input taken cannot go back if a handler fails
        if (QelLimitTimeUp()) { // endless input, or a wait ended at the deadline
            Qel_DStringFree(&data);
            return QelLimitFailure(QelAsInterp(interp));
        }
        if (got < asked) break;
    }
    if (dropNewline && total > 0 && Qel_DStringValue(&data)[total - 1] == '\n') total--;
    Qel_DStringSetLength(&data, total);
    QelSetResultValue(interp, QelNewValueFromDString(&data));
    return QEL_OK;
}

int Qel_FlushCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return QelWrongArgs(interp, argv[0], " channelId");
    Qel_Channel chan = QelChannelArgument(interp, argv[1], QEL_MASK_WRITE);
    if (!chan) return QEL_ERROR;
    if (Qel_Flush(chan) != QEL_OK) return QelPosixFailure(interp, "error flushing", argv[1]);
    return QEL_OK;
}
