// Copying one directory entry (a regular file's data, a symbolic link, a device or
// fifo node) by directory descriptor. A copy is built under a temporary name in the
// target's directory and renamed into place only when it is complete, so a failure
// never leaves a half-written target, and without `force` an existing target is
// never replaced, not even one that appears while the copy runs.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>

// Runs cleanup with errno kept as it was: the first failure is the one reported.
template <class Cleanup>
void KeepingErrno(Cleanup cleanup) {
    int saved = errno;
    cleanup();
    errno = saved;
}

// Gives fd the permission bits, then the access and modification times, of source.
bool QelCopyStatBits(int fd, const struct stat &source);

// Creates a new empty file (open for writing, its descriptor in *fdOut) or directory
// (fdOut null) under a fresh temporary name in dirFd, left in name.
bool CreateTempAt(int dirFd, bool directory, std::string &name, int *fdOut);

// Renames the temporary entry to name in the same directory; without replace an
// existing name fails with EEXIST.
bool QelPlaceAt(int dirFd, const char *temp, const char *name, bool replace);

// Copies the non-directory srcName (whose status is source, read with or without
// following links as `follow` says) to dstName. An existing target: without force
// EEXIST; the same file as the source: success, nothing copied.
bool QelCopyEntryAt(int srcDir, const char *srcName, const struct stat &source, bool follow,
                 int dstDir, const char *dstName, bool force);
