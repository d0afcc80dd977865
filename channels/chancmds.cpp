// The commands that position, query and configure channels: seek, tell, eof,
// fblocked and fconfigure, and the byte-copy command unsupported0.
#include "channels/cmdutil.h"
#include "channels/channels.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

int decimalResult(Qel_Interp *interp, long value) {
    QelSetIntResult(interp, value);
    return QEL_OK;
}

// String literals live as long as the program, which is what allows the static result mode; the
// cast only satisfies the parameter type.
int flagResult(Qel_Interp *interp, bool value) {
    Qel_SetResult(interp, const_cast<char *>(value ? "1" : "0"), QEL_RESULT_STATIC);
    return QEL_OK;
}

// 0, 1 or 2 for a prefix of "start", "current" or "end"; -1 for anything else.
int seekOrigin(const char *word) {
    size_t length = std::strlen(word);
    // The position in this array is returned and becomes the origin given to Qel_Seek, so the
    // order matters.
    static const char *const origins[] = {"start", "current", "end"};
    for (int origin = 0; origin < 3; origin++) {
        const char *full = origins[origin];
        // Comparing the first character rejects an empty word, which strncmp with length 0 would
        // accept as "start". The three words begin with different letters, so one letter is
        // enough: "c" gives 1.
        if (word[0] == full[0] && length <= std::strlen(full) &&
            std::strncmp(word, full, length) == 0) {
            return origin;
        }
    }
    return -1;
}

}  // namespace

int Qel_SeekCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 3 && argc != 4) return QelWrongArgs(interp, argv[0], " channelId offset ?origin?");
    // A need of 0 asks for no particular access, so the check in QelChannelArgument passes for a
    // channel open in either direction.
    Qel_Channel chan = QelChannelArgument(interp, argv[1], 0);
    if (!chan) return QEL_ERROR;
    int offset;
    if (Qel_GetInt(interp, argv[2], &offset) != QEL_OK) return QEL_ERROR;
    int origin = 0;
    if (argc == 4 && (origin = seekOrigin(argv[3])) < 0) {
        Qel_AppendResult(interp, "bad origin \"", argv[3],
                         "\": should be start, current, or end", nullptr);
        return QEL_ERROR;
    }
    // The failure message is built from errno, so no other call that could change it may come
    // between the seek and QelPosixFailure.
    if (Qel_Seek(chan, offset, origin) < 0) {
        return QelPosixFailure(interp, "error during seek on", argv[1]);
    }
    return QEL_OK;
}

int Qel_TellCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return QelWrongArgs(interp, argv[0], " channelId");
    Qel_Channel chan = QelChannelArgument(interp, argv[1], 0);
    if (!chan) return QEL_ERROR;
    return decimalResult(interp, Qel_Tell(chan)); // a failure shows as -1
}

int Qel_EofCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return QelWrongArgs(interp, argv[0], " channelId");
    Qel_Channel chan = QelChannelArgument(interp, argv[1], 0);
    if (!chan) return QEL_ERROR;
    return flagResult(interp, Qel_Eof(chan));
}

int Qel_FblockedCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return QelWrongArgs(interp, argv[0], " channelId");
    // Only input can be blocked in this sense, so a channel open just for writing is refused with
    // "wasn't opened for reading".
    Qel_Channel chan = QelChannelArgument(interp, argv[1], QEL_MASK_READ);
    if (!chan) return QEL_ERROR;
    return flagResult(interp, Qel_InputBlocked(chan));
}

int Qel_FconfigureCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    // The count includes the command and the channel: 2 lists the options, 3 queries one, and an
    // even count from 4 up sets pairs. With 5 the last option has no value, so it is a usage
    // error.
    if (argc < 2 || (argc > 3 && argc % 2 != 0)) {
        return QelWrongArgs(interp, argv[0],
                          " channelId ?optionName? ?value? ?optionName value?...");
    }
    Qel_Channel chan = QelChannelArgument(interp, argv[1], 0);
    if (!chan) return QEL_ERROR;
    if (argc <= 3) {
        Qel_DString value;
        Qel_DStringInit(&value);
        // A null name asks for all options, which is also why the failure message below has two
        // forms.
        const char *name = argc == 3 ? argv[2] : nullptr;
        if (Qel_GetChannelOption(chan, name, &value) != QEL_OK) {
            Qel_DStringFree(&value);
            if (!name) {
                Qel_AppendResult(interp, "option retrieval failed", nullptr);
            } else {
                Qel_AppendResult(interp, "bad option \"", name,
                                 "\": must be -blocking, -buffering, -buffersize, -eofchar, "
                                 "-translation, or a channel type specific option",
                                 nullptr);
            }
            return QEL_ERROR;
        }
        Qel_DStringResult(interp, &value);
        return QEL_OK;
    }
    // Pairs are applied from left to right and the first failure ends the command; options set
    // before it keep their new values.
    for (int i = 2; i < argc; i += 2) {
        int code = Qel_SetChannelOption(interp, chan, argv[i], argv[i + 1]);
        if (code != QEL_OK) return code;
    }
    return QEL_OK;
}

int QelUnsupported0Cmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 3 && argc != 4) {
        return QelWrongArgs(interp, argv[0], " inChanId outChanId ?chunkSize?");
    }
    Qel_Channel in = QelChannelArgument(interp, argv[1], QEL_MASK_READ);
    if (!in) return QEL_ERROR;
    Qel_Channel out = QelChannelArgument(interp, argv[2], QEL_MASK_WRITE);
    if (!out) return QEL_ERROR;
    int limit = -1;
    if (argc == 4 && Qel_GetInt(interp, argv[3], &limit) != QEL_OK) return QEL_ERROR;
    // A missing or negative size means no chosen limit, and the copy then runs until a read
    // returns nothing or INT_MAX bytes are reached. A size of 0 skips the loop and gives 0.
    if (limit < 0) limit = INT_MAX;
    char buffer[4096];
    long copied = 0;
    while (copied < limit) {
        // The last request is cut to what the limit still allows: with 5000 the reads ask for 4096
        // and then, after a full read, 904. The result never exceeds the buffer, so it fits an
        // int.
        int asked = static_cast<int>(std::min<long>(sizeof buffer, limit - copied));
        int got = Qel_Read(in, buffer, asked);
        if (got < 0) {
            Qel_AppendResult(interp, argv[0], ": ", Qel_GetChannelName(in),
                             Qel_PosixError(interp), nullptr);
            return QEL_ERROR;
        }
        if (got == 0) break;
        // A failure here or in the read ends the command without a count, though earlier chunks
        // have already gone to the output channel.
        if (Qel_Write(out, buffer, got) < 0) {
            Qel_AppendResult(interp, argv[0], ": ", Qel_GetChannelName(out),
                             Qel_PosixError(interp), nullptr);
            return QEL_ERROR;
        }
        // Progress is counted by what was read, not by what was asked, so a short read just leads
        // to another round.
        copied += got;
    }
    return decimalResult(interp, copied);
}
