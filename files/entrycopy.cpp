// Copies of single directory entries, built under temporary names (see entrycopy.h).
#include "files/entrycopy.h"

#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

constexpr size_t kCopyBufferSize = 32768;

// A name no other copy uses: process id, a counter and the clock, in hexadecimal.
std::string TempName() {
    static unsigned long counter = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (++counter << 32) ^
                        static_cast<unsigned long>(now.tv_sec);
    char name[64];
    std::snprintf(name, sizeof name, ".qel-%lx-%lx", static_cast<unsigned long>(getpid()), mix);
    return name;
}

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies every byte from in to out.
bool CopyData(int in, int out) {
    std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
    for (;;) {
        ssize_t got = read(in, buffer.get(), kCopyBufferSize);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(out, buffer.get() + done, got - done);
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += put;
        }
    }
}

// Fills the new file fd from the regular file srcName.
bool FillFile(int srcDir, const char *srcName, bool follow, int fd) {
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
    int in = openat(srcDir, srcName, flags);
    if (in < 0) return false;
    struct stat again;
    bool ok = fstat(in, &again) == 0;
    // Replaced by something else since its status was read: not copied as a file.
    if (ok && !S_ISREG(again.st_mode)) {
        errno = EINVAL;
        ok = false;
    }
    ok = ok && CopyData(in, fd) && QelCopyStatBits(fd, again);
    KeepingErrno([&] { close(in); });
    return ok;
}

// Gives the node name in dirFd the permission bits and times of source.
bool CopyNodeBits(int dirFd, const char *name, const struct stat &source) {
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    return fchmodat(dirFd, name, source.st_mode & 07777, 0) == 0 &&
           utimensat(dirFd, name, times, 0) == 0;
}

// Builds the copy of srcName under the temporary name temp in dstDir.
bool BuildCopy(int srcDir, const char *srcName, const struct stat &source, bool follow,
               int dstDir, std::string &temp) {
    if (S_ISREG(source.st_mode)) {
        int fd;
        if (!CreateTempAt(dstDir, false, temp, &fd)) return false;
        bool ok = FillFile(srcDir, srcName, follow, fd);
        if (close(fd) != 0) ok = false;
        return ok;
    }
    std::string link;
    if (S_ISLNK(source.st_mode)) {
        link.assign(source.st_size > 0 ? source.st_size + 1 : 4096, '\0');
        ssize_t length = readlinkat(srcDir, srcName, link.data(), link.size());
        if (length < 0) return false;
        link.resize(length);
    }
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string candidate = TempName();
        // Fifos, sockets and devices are made anew: reading one could block or never
        // end.
        int made = S_ISLNK(source.st_mode)
                       ? symlinkat(link.c_str(), dstDir, candidate.c_str())
                       : mknodat(dstDir, candidate.c_str(), source.st_mode & ~07777,
                                 source.st_rdev);
        if (made == 0) {
            temp = candidate;
            return S_ISLNK(source.st_mode) || CopyNodeBits(dstDir, temp.c_str(), source);
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

bool QelCopyStatBits(int fd, const struct stat &source) {
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    return fchmod(fd, source.st_mode & 07777) == 0 && futimens(fd, times) == 0;
}

bool CreateTempAt(int dirFd, bool directory, std::string &name, int *fdOut) {
    for (int attempt = 0; attempt < 100; attempt++) {
        name = TempName();
        if (directory) {
            if (mkdirat(dirFd, name.c_str(), 0700) == 0) return true;
        } else {
            int fd = openat(dirFd, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                *fdOut = fd;
                return true;
            }
        }
        if (errno != EEXIST) break;
    }
    name.clear(); // not ours: never to be removed
    return false;
}

bool QelPlaceAt(int dirFd, const char *temp, const char *name, bool replace) {
    if (replace) return renameat(dirFd, temp, dirFd, name) == 0;
    if (renameat2(dirFd, temp, dirFd, name, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link fails on an existing
    // name just as surely; directories, which cannot be linked, are checked first.
    if (linkat(dirFd, temp, dirFd, name, 0) == 0) {
        unlinkat(dirFd, temp, 0);
        return true;
    }
    if (errno != EPERM) return false;
    struct stat existing;
    if (fstatat(dirFd, name, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return renameat(dirFd, temp, dirFd, name) == 0;
}

bool QelCopyEntryAt(int srcDir, const char *srcName, const struct stat &source, bool follow,
                 int dstDir, const char *dstName, bool force) {
    struct stat existing;
    if (fstatat(dstDir, dstName, &existing, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0) {
        if (!force) {
            errno = EEXIST;
            return false;
        }
        if (SameFile(existing, source)) return true;
    }
    std::string temp;
    if (!BuildCopy(srcDir, srcName, source, follow, dstDir, temp)) {
        if (!temp.empty()) KeepingErrno([&] { unlinkat(dstDir, temp.c_str(), 0); });
        return false;
    }
    if (!QelPlaceAt(dstDir, temp.c_str(), dstName, force)) {
        KeepingErrno([&] { unlinkat(dstDir, temp.c_str(), 0); });
        return false;
    }
    return true;
}
