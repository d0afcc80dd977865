// Access modes of `open`: the short forms "r", "w+", "a", ... and lists of POSIX flag
// names such as {RDWR CREAT}, turned into open flags.
#include "qel.h"
#include "channels/channels.h"

#include <cstring>
#include <fcntl.h>
#include <string>

namespace {

struct ShortMode {
    const char *text;
    int flags;
    // Handed to the caller beside the open flags. The "a" forms set it and carry no O_APPEND, so
    // they ask for a start at the end of the file, not for appending on every write.
    bool seekToEnd;
};

const ShortMode shortModes[] = {
    {"r", O_RDONLY, false},
    {"r+", O_RDWR, false},
    {"w", O_WRONLY | O_CREAT | O_TRUNC, false},
    {"w+", O_RDWR | O_CREAT | O_TRUNC, false},
    {"a", O_WRONLY | O_CREAT, true},
    {"a+", O_RDWR | O_CREAT, true},
};

struct FlagWord {
    const char *word;
    int flag;
    bool access; // replaces the access bits instead of adding a flag
};

const FlagWord flagWords[] = {
    {"RDONLY", O_RDONLY, true}, {"WRONLY", O_WRONLY, true}, {"RDWR", O_RDWR, true},
    {"APPEND", O_APPEND, false}, {"CREAT", O_CREAT, false},  {"EXCL", O_EXCL, false},
    {"NOCTTY", O_NOCTTY, false}, {"NONBLOCK", O_NONBLOCK, false}, {"TRUNC", O_TRUNC, false},
};

// Gives the combined flags, or -1 with a message when there is an interpreter. It can raise
// *seekToEnd but does not clear it, so the caller zeroes it first.
int listMode(Qel_Interp *interp, const char *access, int *seekToEnd) {
    int count;
    char **words;
    if (Qel_SplitList(interp, access, &count, &words) != QEL_OK) {
        if (interp) {
            std::string info = "\n    while processing open access modes \"";
            info += access;
            info += '"';
            Qel_AddErrorInfo(interp, info.c_str());
        }
        return -1;
    }
    int flags = 0;
    bool accessGiven = false;
    for (int i = 0; i < count; i++) {
        const FlagWord *match = nullptr;
        for (const FlagWord &f : flagWords) {
            if (std::strcmp(words[i], f.word) == 0) match = &f;
        }
        if (!match) {
            if (interp) {
                Qel_AppendResult(interp, "invalid access mode \"", words[i],
                                 "\": must be RDONLY, WRONLY, RDWR, APPEND, CREAT EXCL, "
                                 "NOCTTY, NONBLOCK, or TRUNC",
                                 nullptr);
            }
            QelFree(words);
            return -1;
        }
        if (match->access) {
            // The access modes are values of one field, not separate bits, so the old value is
            // masked out first. The last access word wins: {RDONLY CREAT RDWR} gives O_RDWR |
            // O_CREAT.
            flags = (flags & ~O_ACCMODE) | match->flag;
            accessGiven = true;
        } else {
            flags |= match->flag;
            if (match->flag == O_APPEND) *seekToEnd = 1;
        }
    }
    QelFree(words);
    // A separate variable is needed because O_RDONLY is 0 on common systems, where the flags of
    // {RDONLY} look the same as none. An empty list also ends here.
    if (!accessGiven) {
        if (interp) {
            Qel_AppendResult(interp, "access mode must include either RDONLY, WRONLY, or RDWR",
                             nullptr);
        }
        return -1;
    }
    return flags;
}

}  // namespace

int QelGetOpenMode(Qel_Interp *interp, const char *access, int *seekToEndOut) {
    *seekToEndOut = 0;
    // The first letter alone picks the syntax. "rw" fails as a short form and is not tried as a
    // list, while "RDWR" and an empty string go to listMode.
    if (access[0] >= 'a' && access[0] <= 'z') {
        for (const ShortMode &mode : shortModes) {
            if (std::strcmp(access, mode.text) == 0) {
                *seekToEndOut = mode.seekToEnd;
                return mode.flags;
            }
        }
        if (interp) Qel_AppendResult(interp, "illegal access mode \"", access, "\"", nullptr);
        return -1;
    }
    return listMode(interp, access, seekToEndOut);
}
