// Channel options: -blocking, -buffering, -buffersize, -eofchar and -translation,
// read and set by (abbreviated) name, with every other name handed to the driver.
#include "channels/channel.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Option { None, Blocking, Buffering, BufferSize, EofChar, Translation };

// The generic option a name abbreviates. "-buffer" is neither -buffering nor
// -buffersize; "-bl", "-e" and "-t" are enough for the others.
Option findOption(const char *name) {
    size_t length = std::strlen(name);
    auto abbreviates = [&](const char *full, size_t minLength) {
        // `minLength` keeps shared beginnings from matching: "-b" (2 characters) is too short for
        // -blocking, which needs 3, and "-buffers" (8) is just long enough for -buffersize. A name
        // longer than the full word does not match.
        return length >= minLength && length <= std::strlen(full) &&
               std::strncmp(name, full, length) == 0;
    };
    if (abbreviates("-blocking", 3)) return Option::Blocking;
    if (abbreviates("-buffering", 8)) return Option::Buffering;
    if (abbreviates("-buffersize", 8)) return Option::BufferSize;
    if (abbreviates("-eofchar", 2)) return Option::EofChar;
    if (abbreviates("-translation", 2)) return Option::Translation;
    return Option::None;
}

// Any mode other than the three listed reads as "lf", so a new mode needs its own case here or it
// is reported wrongly.
const char *eolWord(int mode) {
    switch (mode) {
    case QEL_EOL_AUTO: return "auto";
    case QEL_EOL_CR: return "cr";
    case QEL_EOL_CRLF: return "crlf";
    }
    return "lf";
}

// The cast undoes the sign extension of eofCharOf: a stored -1 becomes the byte 0xFF again. A
// stored 0 yields an empty string, so "no character" appears as an empty element, which setEofChar
// turns back into 0.
void appendChar(Qel_DString *ds, int c) {
    char text[2] = {static_cast<char>(c), '\0'};
    Qel_DStringAppendElement(ds, text);
}

// Appends a value that has one part per open direction: both parts form one sublist
// when every option is listed, and two elements when the option was asked for alone.
template <typename AppendPart>
void appendPerDirection(Qel_Channel chan, Qel_DString *ds, bool listing, AppendPart part) {
    bool both = (chan->flags & QEL_MASK_READ) && (chan->flags & QEL_MASK_WRITE);
    if (!(chan->flags & (QEL_MASK_READ | QEL_MASK_WRITE))) {
        // A listening socket has neither direction; the listing still pairs each name
        // with a value.
        if (listing) Qel_DStringAppendElement(ds, "");
        return;
    }
    // The sublist keeps a full listing in name and value pairs: a read-write channel adds
    // -translation and then one element such as {auto lf}. With a single open direction the value
    // is one element already.
    if (both && listing) Qel_DStringStartSublist(ds);
    // Input comes before output, the same order in which setEofChar and setTranslation take a
    // two-element list, so a value read can be set again.
    if (chan->flags & QEL_MASK_READ) part(true);
    if (chan->flags & QEL_MASK_WRITE) part(false);
    if (both && listing) Qel_DStringEndSublist(ds);
}

void appendValue(Qel_Channel chan, Option option, Qel_DString *ds, bool listing) {
    unsigned flags = chan->flags;
    switch (option) {
    case Option::Blocking:
        // The flag records the opposite of the option: set means not blocking.
        Qel_DStringAppendElement(ds, (flags & QEL_CHAN_NO_WAIT) ? "0" : "1");
        break;
    case Option::Buffering:
        // "full" has no flag of its own; it is the state with both bits clear. setBuffering leaves
        // at most one of them set, so the order of these tests does not matter to it.
        Qel_DStringAppendElement(ds, (flags & QEL_CHAN_FLUSH_LINES)  ? "line"
                                     : (flags & QEL_CHAN_FLUSH_EACH) ? "none"
                                                                     : "full");
        break;
    case Option::BufferSize: {
        char text[16];
        std::snprintf(text, sizeof text, "%d", chan->bufferSize);
        Qel_DStringAppendElement(ds, text);
        break;
    }
    case Option::EofChar:
        appendPerDirection(chan, ds, listing, [&](bool input) {
            appendChar(ds, input ? chan->inputEofChar : chan->outputEofChar);
        });
        break;
    case Option::Translation:
        appendPerDirection(chan, ds, listing, [&](bool input) {
            Qel_DStringAppendElement(ds, eolWord(input ? chan->inputEol : chan->outputEol));
        });
        break;
    case Option::None:
        break;
    }
}

// The text is passed on as static, so a caller must give one that outlives the result, such as a
// string literal, and not a local buffer. Without an interpreter only the code reports the
// failure.
int failWithMessage(Qel_Interp *interp, const char *message) {
    if (interp) Qel_SetResult(interp, const_cast<char *>(message), QEL_RESULT_STATIC);
    return QEL_ERROR;
}

int setBlocking(Qel_Interp *interp, Qel_Channel chan, const char *value) {
    int blocking;
    if (Qel_GetBoolean(interp, value, &blocking) != QEL_OK) return QEL_ERROR;
    // The driver is switched before the channel's flag, so a refusal leaves the flag as it was and
    // the two still agree. A driver without this procedure has only the flag changed.
    if (chan->driver->setModeProc) {
        int mode = blocking ? QEL_BLOCK_MODE_WAIT : QEL_BLOCK_MODE_NO_WAIT;
        if (int error = chan->driver->setModeProc(chan->driverData, mode)) {
            // The driver returns its error number instead of leaving it in errno. It is stored
            // there first because Qel_PosixError is not given the number.
            errno = error;
            if (interp) {
                Qel_AppendResult(interp, "error setting blocking mode: ",
                                 Qel_PosixError(interp), nullptr);
            }
            return QEL_ERROR;
        }
    }
    if (blocking) {
        // Output the background writer still held is written by the next flush.
        chan->flags &= ~QEL_CHAN_NO_WAIT;
        QelStopBackgroundWrite(chan);
    } else {
        chan->flags |= QEL_CHAN_NO_WAIT;
    }
    return QEL_OK;
}

int setBuffering(Qel_Interp *interp, Qel_Channel chan, const char *value) {
    size_t length = std::strlen(value);
    auto is = [&](const char *word) {
        // Accepts any beginning of a word, so "l" means line and "fu" means full. The length test
        // is needed since comparing zero characters succeeds, and an empty value would otherwise
        // count as "full".
        return length > 0 && value[0] == word[0] && std::strncmp(value, word, length) == 0 &&
               length <= std::strlen(word);
    };
    unsigned &flags = chan->flags;
    if (is("full")) {
        flags &= ~(QEL_CHAN_FLUSH_LINES | QEL_CHAN_FLUSH_EACH);
    } else if (is("line")) {
        // Each choice clears the other bit as it sets its own, which keeps the two from being set
        // together.
        flags = (flags & ~QEL_CHAN_FLUSH_EACH) | QEL_CHAN_FLUSH_LINES;
    } else if (is("none")) {
        flags = (flags & ~QEL_CHAN_FLUSH_LINES) | QEL_CHAN_FLUSH_EACH;
    } else {
        return failWithMessage(interp,
                               "bad value for -buffering: must be one of full, line, or none");
    }
    return QEL_OK;
}

// The size as atoi reads it: leading digits after an optional sign, 0 without any.
void setBufferSize(Qel_Channel chan, const char *value) {
    // Nothing is refused here: "4k" gives 4 and "abc" gives 0. Where long has 64 bits, 3000000000
    // is past INT_MAX and also becomes 0.
    long size = std::strtol(value, nullptr, 10);
    Qel_SetChannelBufferSize(chan, size < INT_MIN || size > INT_MAX ? 0 : static_cast<int>(size));
}

// A character as stored: sign-extended from its byte; an empty element gives 0.
int eofCharOf(const char *element) { return static_cast<signed char>(element[0]); }

// Takes no element, one for both directions, or input followed by output. Only the first byte of
// an element counts, and an element for a direction that is not open is ignored without an error.
int setEofChar(Qel_Interp *interp, Qel_Channel chan, const char *value) {
    int count;
    char **elements;
    if (Qel_SplitList(interp, value, &count, &elements) != QEL_OK) return QEL_ERROR;
    int code = QEL_OK;
    bool readable = chan->flags & QEL_MASK_READ, writable = chan->flags & QEL_MASK_WRITE;
    if (count == 0) {
        // An empty list clears both characters whichever directions are open.
        chan->inputEofChar = chan->outputEofChar = 0;
    } else if (count == 1) {
        if (writable) chan->outputEofChar = eofCharOf(elements[0]);
        if (readable) chan->inputEofChar = eofCharOf(elements[0]);
    } else if (count == 2) {
        if (readable) chan->inputEofChar = eofCharOf(elements[0]);
        if (writable) chan->outputEofChar = eofCharOf(elements[1]);
    } else {
        // The code is kept rather than returned, so that the list is still freed below.
        code = failWithMessage(
            interp, "bad value for -eofchar: should be a list of one or two elements");
    }
    QelFree(elements);
    return code;
}

// Sets one direction's end-of-line mode from its word; false for an unknown word.
bool setEol(Qel_Channel chan, bool input, const char *word) {
    int mode;
    // Words must match in full, unlike those of -buffering: "bin" is unknown.
    if (std::strcmp(word, "auto") == 0) {
        // Only input keeps "auto" as a mode. Output has no incoming line ends to detect, so it
        // takes the native mode at once and reports that word when read back.
        mode = input ? QEL_EOL_AUTO : QelNativeEol();
    } else if (std::strcmp(word, "binary") == 0) {
        // "binary" is lf plus the removal of this direction's end-of-file character, which plain
        // "lf" leaves alone. No separate mode is stored, so it reads back as "lf".
        mode = QEL_EOL_LF;
        (input ? chan->inputEofChar : chan->outputEofChar) = 0;
    } else if (std::strcmp(word, "lf") == 0) {
        mode = QEL_EOL_LF;
    } else if (std::strcmp(word, "cr") == 0) {
        mode = QEL_EOL_CR;
    } else if (std::strcmp(word, "crlf") == 0) {
        mode = QEL_EOL_CRLF;
    } else if (std::strcmp(word, "platform") == 0) {
        mode = QelNativeEol();
    } else {
        return false;
    }
    if (input) {
        chan->inputEol = mode;
        // The flag belongs to input read under the old mode, so it goes when the mode changes.
        // Setting output must not touch it.
        chan->flags &= ~QEL_CHAN_PENDING_CR;
    } else {
        chan->outputEol = mode;
    }
    return true;
}

int setTranslation(Qel_Interp *interp, Qel_Channel chan, const char *value) {
    int count;
    char **elements;
    if (Qel_SplitList(interp, value, &count, &elements) != QEL_OK) return QEL_ERROR;
    bool ok = true;
    bool readable = chan->flags & QEL_MASK_READ, writable = chan->flags & QEL_MASK_WRITE;
    if (count == 1) {
        if (readable) {
            chan->flags &= ~QEL_CHAN_PENDING_CR;
            ok = setEol(chan, true, elements[0]);
        }
        // The same word is applied to each direction separately, since "auto" and "binary" act
        // differently on input and output.
        if (ok && writable) ok = setEol(chan, false, elements[0]);
    } else if (count == 2) {
        // An empty element leaves its direction unchanged: {{} crlf} sets output only. Input is
        // applied first, so an unknown second word is found after the input mode has been set.
        if (readable && elements[0][0]) ok = setEol(chan, true, elements[0]);
        if (ok && writable && elements[1][0]) ok = setEol(chan, false, elements[1]);
    } else {
        QelFree(elements);
        return failWithMessage(interp,
                               "bad value for -translation: must be a one or two element list");
    }
    QelFree(elements);
    if (!ok) {
        return failWithMessage(interp, "bad value for -translation: must be one of auto, "
                                       "binary, cr, lf, crlf, or platform");
    }
    return QEL_OK;
}

}  // namespace

int Qel_GetChannelOption(Qel_Channel chan, const char *name, Qel_DString *ds) {
    // Tested before `chan->driver` is used. With no interpreter passed in, errno carries the
    // reason for a failure found here.
    if (chan->flags & QEL_CHAN_DRIVER_GONE) {
        errno = EINVAL;
        return QEL_ERROR;
    }
    const Qel_ChannelType *driver = chan->driver;
    // A null or empty name asks for everything: the generic pairs first, then whatever the driver
    // adds when called with a null name. The driver's return code then becomes the result.
    if (!name || !name[0]) {
        static const struct {
            const char *name;
            Option option;
        } all[] = {{"-blocking", Option::Blocking},     {"-buffering", Option::Buffering},
                   {"-buffersize", Option::BufferSize}, {"-eofchar", Option::EofChar},
                   {"-translation", Option::Translation}};
        for (const auto &entry : all) {
            Qel_DStringAppendElement(ds, entry.name);
            appendValue(chan, entry.option, ds, true);
        }
        if (driver->getExtraOptionProc) {
            return driver->getExtraOptionProc(chan->driverData, nullptr, ds);
        }
        return QEL_OK;
    }
    // Generic names are matched first, so the driver is not asked about a name that abbreviates
    // one of them, such as "-t".
    Option option = findOption(name);
    if (option != Option::None) {
        appendValue(chan, option, ds, false);
        return QEL_OK;
    }
    if (driver->getExtraOptionProc) return driver->getExtraOptionProc(chan->driverData, name, ds);
    errno = EINVAL;
    return QEL_ERROR;
}

int Qel_SetChannelOption(Qel_Interp *interp, Qel_Channel chan, const char *name,
                         const char *value) {
    // This failure leaves only errno, even with an interpreter, whereas an unknown option leaves a
    // message.
    if (chan->flags & QEL_CHAN_DRIVER_GONE) {
        errno = EINVAL;
        return -1;
    }
    switch (findOption(name)) {
    case Option::Blocking: return setBlocking(interp, chan, value);
    case Option::Buffering: return setBuffering(interp, chan, value);
    case Option::BufferSize: setBufferSize(chan, value); return QEL_OK;
    case Option::EofChar: return setEofChar(interp, chan, value);
    case Option::Translation: return setTranslation(interp, chan, value);
    case Option::None: break;
    }
    // A driver that has this procedure decides on every name that is not generic, and its code is
    // returned as it stands. The message below is for drivers without one.
    if (chan->driver->setExtraOptionProc) {
        return chan->driver->setExtraOptionProc(chan->driverData, interp, name, value);
    }
    if (interp) {
        Qel_AppendResult(interp, "bad option \"", name,
                         "\": should be -blocking, -buffering, -buffersize, -eofchar, "
                         "-translation, or channel type specific option",
                         nullptr);
    }
    return QEL_ERROR;
}
