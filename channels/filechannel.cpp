// The file channel driver ("file"): channels on OS descriptors for files opened by
// name and for the standard streams, which are made the first time they are needed.
#include "channels/channel.h"
#include "platform/platform.h"
#include "core/core.h"
#include "channels/filepair.h"
#include "files/files.h"
#include "channels/channels.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Driver data of a file channel; a read-write channel has the same file in both.
struct FileChannelData {
    Qel_File readFile;  // or null
    Qel_File writeFile; // or null
};

using FilePair = QelFilePairDriver<FileChannelData>;

// The handle is narrowed to int, the form lseek, close and fdopen take. It can only be asked for
// while the file record exists.
int descriptor(Qel_File file) { return static_cast<int>(Qel_GetFileInfo(file, nullptr)); }

// Closes one descriptor of the channel; the standard ones stay open while an
// interpreter is being deleted, so deleting one never closes the process's streams.
// A channel may sit on a temporary file (a pipeline's error output is read back
// through one): its record goes with the descriptor.
int closeFile(Qel_File file) {
    // The number is read before Qel_FreeFile gives up the record, because the steps below still
    // need it.
    int fd = descriptor(file);
    Qel_FreeFile(file);
    // Only the descriptor is spared here, the record is already freed: during a deletion fd 2
    // returns 0 at this point, while fd 3 goes on to be closed.
    if (qelInterpDeletionsActive > 0 && fd <= 2) return 0;
    // The temporary-file entry goes before the close, since the system may hand the same number to
    // the next open.
    QelForgetTempFile(fd);
    return close(fd) < 0 ? errno : 0;
}

// Closes both sides even when the first one fails, and frees the driver data, so nothing may use
// `data` after this call. Returns 0 or an errno value.
int FileCloseDriver(void *data, Qel_Interp *) {
    auto *files = static_cast<FileChannelData *>(data);
    int error = 0;
    if (files->readFile) {
        // A read-write channel holds one record in both fields; clearing the write side keeps it
        // from being freed and closed twice.
        if (files->writeFile == files->readFile) files->writeFile = nullptr;
        error = closeFile(files->readFile);
    }
    if (files->writeFile) {
        int writeError = closeFile(files->writeFile);
        // The first failure wins: if the read side gives EIO and the write side ENOSPC, EIO is
        // returned.
        if (!error) error = writeError;
    }
    delete files;
    return error;
}

long FileReposition(void *data, long offset, int origin, int *errorOut) {
    auto *files = static_cast<FileChannelData *>(data);
    *errorOut = 0;
    // One side is enough for a file opened by name, because a read-write channel has a single
    // descriptor and so a single offset.
    Qel_File file = files->readFile ? files->readFile : files->writeFile;
    if (!file) {
        *errorOut = EFAULT;
        return -1;
    }
    off_t position = lseek(descriptor(file), offset, origin);
    if (position < 0) *errorOut = errno;
    return static_cast<long>(position);
}

// The entries are positional and must keep the order of Qel_ChannelType's fields. Qel_GetOpenFile
// compares the name "file".
const Qel_ChannelType fileChannelDriver = {
    "file",          FilePair::SetMode, FileCloseDriver,
    FilePair::Read,  FilePair::Write,   FileReposition,
    nullptr,         nullptr,           FilePair::Watch,
    FilePair::Ready, FilePair::FileForDirection,
};

// Descriptor 5 gives "file5". The system does not reuse a number while it is open, so two open
// descriptors get different names.
std::string channelName(int fd) { return "file" + std::to_string(fd); }

}  // namespace

// Opens the file first and then wraps its descriptor in a record, driver data and a channel.
// Returns null on failure; interp may be null at the open and seek steps, which then leave no
// message.
Qel_Channel Qel_OpenFileChannel(Qel_Interp *interp, const char *fileName, const char *access,
                                int permissions) {
    int seekToEnd;
    int openFlags = QelGetOpenMode(interp, access, &seekToEnd);
    if (openFlags < 0) return nullptr;
    int mask;
    // The access mode is a value, not a set of independent bits (O_RDONLY is 0 on Linux), so it is
    // masked out and compared whole.
    switch (openFlags & O_ACCMODE) {
    case O_RDONLY: mask = QEL_MASK_READ; break;
    case O_WRONLY: mask = QEL_MASK_WRITE; break;
    case O_RDWR: mask = QEL_MASK_READ | QEL_MASK_WRITE; break;
    default: Qel_Panic("Qel_OpenFileChannel: invalid mode value"); return nullptr;
    }
    SystemName systemName;
    if (!systemName.Translate(interp, fileName)) return nullptr;
    // O_CLOEXEC keeps the descriptor from leaking into programs started later by exec.
    int fd = open(systemName.native(), openFlags | O_CLOEXEC, permissions);
    if (fd < 0) {
        if (interp) {
            Qel_AppendResult(interp, "couldn't open \"", fileName, "\": ", Qel_PosixError(interp),
                             nullptr);
        }
        return nullptr;
    }
    Qel_File file = Qel_GetFile(static_cast<uintptr_t>(fd), QEL_FILE_DESCRIPTOR);
    // For O_RDWR both fields get the same pointer, which FileCloseDriver relies on to close it
    // once.
    auto *files = new FileChannelData{(mask & QEL_MASK_READ) ? file : nullptr,
                                      (mask & QEL_MASK_WRITE) ? file : nullptr};
    std::string name = channelName(fd);
    Qel_Channel chan = Qel_CreateChannel(&fileChannelDriver, name.c_str(), files, mask);
    // The seek goes through the finished channel, so a failure is undone by closing the channel
    // and not the bare descriptor.
    if (seekToEnd && Qel_Seek(chan, 0, SEEK_END) < 0) {
        if (interp) {
            Qel_AppendResult(interp, "couldn't seek to end of file on \"", name.c_str(), "\": ",
                             Qel_PosixError(interp), nullptr);
        }
        // The close comes after the message, because closing may change errno.
        Qel_Close(nullptr, chan);
        return nullptr;
    }
    return chan;
}

// Wraps handles that are already open. Other mask bits are dropped, a mask with neither direction
// gives null, and a handle whose direction is not in the mask is ignored.
Qel_Channel Qel_MakeFileChannel(uintptr_t inputHandle, uintptr_t outputHandle, int mask) {
    mask &= QEL_MASK_READ | QEL_MASK_WRITE;
    if (mask == 0) return nullptr;
    Qel_File in = (mask & QEL_MASK_READ) ? Qel_GetFile(inputHandle, QEL_FILE_DESCRIPTOR) : nullptr;
    Qel_File out =
        (mask & QEL_MASK_WRITE) ? Qel_GetFile(outputHandle, QEL_FILE_DESCRIPTOR) : nullptr;
    bool inUse;
    // A channel already on these files is returned instead of a second one. inUse is filled in by
    // this call, so it is tested only afterwards.
    if (Qel_Channel chan = QelFindChannelForFiles(in, out, &inUse)) return chan;
    if (inUse) return nullptr;
    // The output handle names the channel when there is one: input 4 with output 5 gives "file5",
    // input 4 alone gives "file4".
    std::string name =
        channelName(static_cast<int>((mask & QEL_MASK_WRITE) ? outputHandle : inputHandle));
    return Qel_CreateChannel(&fileChannelDriver, name.c_str(), new FileChannelData{in, out},
                             mask);
}

namespace {

// Whether a live channel already uses descriptor fd: a default standard channel
// made over it would share its file record and outlive that channel's close.
bool DescriptorInUse(int fd) {
    for (Qel_Channel chan = QelFirstChannel(); chan; chan = chan->nextInAll) {
        if ((chan->flags & QEL_CHAN_DRIVER_GONE) || !chan->driver->fileForDirectionProc) continue;
        // Both directions are asked, since a channel may read from one descriptor and write to
        // another.
        for (int direction : {QEL_MASK_READ, QEL_MASK_WRITE}) {
            Qel_File file = chan->driver->fileForDirectionProc(chan->driverData, direction);
            if (file && Qel_GetFileInfo(file, nullptr) == static_cast<uintptr_t>(fd)) return true;
        }
    }
    return false;
}

}  // namespace

Qel_Channel QelGetDefaultStdChannel(int type) {
    int fd, mask;
    const char *buffering;
    switch (type) {
    case QEL_STD_INPUT: fd = 0, mask = QEL_MASK_READ, buffering = "line"; break;
    case QEL_STD_OUTPUT: fd = 1, mask = QEL_MASK_WRITE, buffering = "line"; break;
    case QEL_STD_ERROR: fd = 2, mask = QEL_MASK_WRITE, buffering = "none"; break;
    default: Qel_Panic("QelGetDefaultStdChannel: Unexpected channel type"); return nullptr;
    }
    // A seek by 0 moves nothing and serves as a probe. A pipe or terminal may fail it with ESPIPE
    // and is still open; only EBADF means closed.
    if (lseek(fd, 0, SEEK_CUR) < 0 && errno == EBADF) return nullptr; // not open
    // Reopened after the standard channel was closed: the new channel takes the slot.
    if (DescriptorInUse(fd)) return nullptr;
    // The same number is passed twice; the mask, which has one direction here, decides which is
    // used.
    Qel_Channel chan = Qel_MakeFileChannel(fd, fd, mask);
    if (!chan) return nullptr;
    if (Qel_SetChannelOption(nullptr, chan, "-translation", "auto") != QEL_OK ||
        Qel_SetChannelOption(nullptr, chan, "-buffering", buffering) != QEL_OK) {
        Qel_Close(nullptr, chan);
        return nullptr;
    }
    return chan;
}

int Qel_GetOpenFile(Qel_Interp *interp, const char *name, int forWriting, int,
                    void **streamOut) {
    int mode;
    Qel_Channel chan = Qel_GetChannel(interp, name, &mode);
    if (!chan) return QEL_ERROR;
    int direction = forWriting ? QEL_MASK_WRITE : QEL_MASK_READ;
    // The direction asked for must be one the channel was opened with, so a read-only channel is
    // refused when forWriting is set.
    if (!(mode & direction)) {
        Qel_AppendResult(interp, "\"", name, "\" wasn't opened for ",
                         forWriting ? "writing" : "reading", nullptr);
        return QEL_ERROR;
    }
    const char *kind = Qel_GetChannelType(chan)->driverName;
    if (std::strcmp(kind, "file") != 0 && std::strcmp(kind, "pipe") != 0 &&
        std::strcmp(kind, "tcp") != 0) {
        Qel_AppendResult(interp, "\"", name,
                         "\" cannot be used to get a FILE * - unsupported type", nullptr);
        return QEL_ERROR;
    }
    Qel_File file = Qel_GetChannelFile(chan, direction);
    // fdopen does not duplicate the descriptor: the stream shares it with the channel, and fclose
    // on the stream closes it for both.
    FILE *stream = file ? fdopen(descriptor(file), forWriting ? "w" : "r") : nullptr;
    if (!stream) {
        Qel_AppendResult(interp, "cannot get a FILE * for \"", name, "\"", nullptr);
        return QEL_ERROR;
    }
    *streamOut = stream;
    return QEL_OK;
}
