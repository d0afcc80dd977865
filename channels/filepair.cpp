// What the drivers of channels on a pair of files share: blocking mode, watching and
// readiness of both files.
#include "channels/filepair.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

int QelReadFilePair(Qel_File readFile, char *buffer, int count, int *errorOut) {
    *errorOut = 0;
    // EINTR and EAGAIN are passed back without a retry; the caller, such as FillInput, decides
    // whether to wait or try again.
    ssize_t got = read(static_cast<int>(Qel_GetFileInfo(readFile, nullptr)), buffer, count);
    if (got < 0) *errorOut = errno;
    return static_cast<int>(got);
}

int QelWriteFilePair(Qel_File writeFile, const char *bytes, int count, int *errorOut) {
    *errorOut = 0;
    // The write may be short: if 1000 of 4096 bytes are accepted, 1000 is returned and the caller
    // still has the rest to send.
    ssize_t done = write(static_cast<int>(Qel_GetFileInfo(writeFile, nullptr)), bytes, count);
    if (done < 0) *errorOut = errno;
    return static_cast<int>(done);
}

int QelSetFilePairMode(Qel_File readFile, Qel_File writeFile, int mode) {
    // When both are the same file the second pass sets the same mode again, which changes nothing.
    for (Qel_File file : {readFile, writeFile}) {
        if (!file) continue;
        int fd = static_cast<int>(Qel_GetFileInfo(file, nullptr));
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0) return errno;
        // Only O_NONBLOCK is changed in the flags just read, so others such as O_APPEND survive.
        flags = mode == QEL_BLOCK_MODE_NO_WAIT ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
        if (fcntl(fd, F_SETFL, flags) < 0) return errno;
    }
    return 0;
}

void QelWatchFilePair(Qel_File readFile, Qel_File writeFile, int mask) {
    if ((mask & QEL_MASK_READ) && readFile) Qel_WatchFile(readFile, QEL_MASK_READ);
    if ((mask & QEL_MASK_WRITE) && writeFile) Qel_WatchFile(writeFile, QEL_MASK_WRITE);
    // An exception belongs to neither direction, so it is watched on whichever files exist.
    if (mask & QEL_MASK_EXCEPTION) {
        if (readFile) Qel_WatchFile(readFile, QEL_MASK_EXCEPTION);
        if (writeFile) Qel_WatchFile(writeFile, QEL_MASK_EXCEPTION);
    }
}

// Collects the answers of both files into one mask: asked for read and write with only the write
// file ready, it returns QEL_MASK_WRITE. A null file adds nothing.
int QelFilePairReady(Qel_File readFile, Qel_File writeFile, int mask) {
    int ready = 0;
    if ((mask & QEL_MASK_READ) && readFile) ready |= Qel_FileReady(readFile, QEL_MASK_READ);
    if ((mask & QEL_MASK_WRITE) && writeFile) ready |= Qel_FileReady(writeFile, QEL_MASK_WRITE);
    if (mask & QEL_MASK_EXCEPTION) {
        if (readFile) ready |= Qel_FileReady(readFile, QEL_MASK_EXCEPTION);
        if (writeFile) ready |= Qel_FileReady(writeFile, QEL_MASK_EXCEPTION);
    }
    return ready;
}
