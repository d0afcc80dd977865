// The operating-system layer of the changing file subcommands (see fileops.h).
// Names are split into their directory and last element so that copies can be built
// beside their targets and renamed into place.
#include "files/fileops.h"
#include "files/entrycopy.h"
#include "files/filetree.h"
#include "files/sysname.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A native path's directory, opened, and its last element.
class Parent {
public:
    explicit Parent(const char *path) {
        const char *slash = std::strrchr(path, '/');
        if (slash == nullptr) {
            fd_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            base_ = path;
        } else {
            std::string dir(path, slash == path ? 1 : slash - path);
            fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            base_ = slash + 1;
        }
    }
    ~Parent() {
        if (fd_ >= 0) KeepingErrno([&] { close(fd_); });
    }
    Parent(const Parent &) = delete;
    Parent &operator=(const Parent &) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const char *base() const { return base_.c_str(); }

private:
    int fd_;
    std::string base_;
};

// An open directory descriptor, closed at the end of the scope.
class DirFd {
public:
    explicit DirFd(int fd) : fd_(fd) {}
    ~DirFd() {
        if (fd_ >= 0) KeepingErrno([&] { close(fd_); });
    }
    DirFd(const DirFd &) = delete;
    DirFd &operator=(const DirFd &) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

// Copies the tree source into a new directory that is renamed to target's name
// when complete; a failure removes the partial copy.
bool CopyToNewDirectory(int sourceFd, const struct stat &source, const char *target) {
    Parent parent(target);
    if (!parent.ok()) return false;
    if (QelIsWithinTree(parent.fd(), source)) {
        errno = EINVAL; // a tree cannot hold a copy of itself
        return false;
    }
    std::string temp;
    if (!CreateTempAt(parent.fd(), true, temp, nullptr)) return false;
    DirFd copy(openat(parent.fd(), temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    bool ok = copy.fd() >= 0 && QelCopyTreeInto(sourceFd, copy.fd(), false) &&
              QelCopyStatBits(copy.fd(), source) &&
              QelPlaceAt(parent.fd(), temp.c_str(), parent.base(), false);
    if (!ok) KeepingErrno([&] { QelRemoveTreeAt(parent.fd(), temp.c_str()); });
    return ok;
}

}  // namespace

bool QelOsStatus(const char *path, struct stat *status, bool follow) {
    NativeName native(path);
    return (follow ? stat(native.path(), status) : lstat(native.path(), status)) == 0;
}

bool QelOsRenameFile(const char *source, const char *target, bool force) {
    NativeName from(source), to(target);
    struct stat sourceStatus, targetStatus;
    if (lstat(from.path(), &sourceStatus) != 0) return false;
    if (lstat(to.path(), &targetStatus) == 0) {
        if (S_ISDIR(targetStatus.st_mode) || !force) {
            errno = EEXIST;
            return false;
        }
        if (SameFile(sourceStatus, targetStatus)) {
            errno = EINVAL;
            return false;
        }
        // rename replaces the old target in one step: at no moment is neither there.
        return rename(from.path(), to.path()) == 0;
    }
    if (renameat2(AT_FDCWD, from.path(), AT_FDCWD, to.path(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL also means a file system without the no-replace rename; plain rename
    // then reports a directory moved into itself with EINVAL as well.
    if (errno != EINVAL && errno != ENOSYS) return false;
    return rename(from.path(), to.path()) == 0;
}

bool QelOsCopyFile(const char *source, const char *target, bool force, bool follow) {
    NativeName from(source), to(target);
    struct stat status;
    if ((follow ? stat(from.path(), &status) : lstat(from.path(), &status)) != 0) return false;
    Parent parent(to.path());
    return parent.ok() &&
           QelCopyEntryAt(AT_FDCWD, from.path(), status, follow, parent.fd(), parent.base(), force);
}

bool QelOsCopyDirectory(const char *source, const char *target, bool force) {
    NativeName from(source), to(target);
    DirFd sourceDir(open(from.path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status;
    if (sourceDir.fd() < 0 || fstat(sourceDir.fd(), &status) != 0) return false;
    struct stat existing;
    if (stat(to.path(), &existing) != 0) {
        return errno == ENOENT && CopyToNewDirectory(sourceDir.fd(), status, to.path());
    }
    DirFd targetDir(open(to.path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (targetDir.fd() < 0) return false;
    if (QelIsWithinTree(targetDir.fd(), status) && !SameFile(existing, status)) {
        errno = EINVAL;
        return false;
    }
    return QelCopyTreeInto(sourceDir.fd(), targetDir.fd(), force) &&
           QelCopyStatBits(targetDir.fd(), status);
}

bool QelOsRemoveFile(const char *path) {
    NativeName native(path);
    return unlink(native.path()) == 0;
}

bool QelOsRemoveDirectory(const char *path, bool recursive) {
    NativeName native(path);
    if (rmdir(native.path()) == 0) return true;
    if (!recursive || (errno != EEXIST && errno != ENOTEMPTY)) return false;
    return QelRemoveTreeAt(AT_FDCWD, native.path());
}

bool QelOsCreateDirectory(const char *path, bool extraOwnerBits) {
    NativeName native(path);
    if (mkdir(native.path(), 0777) != 0) return false;
    if (!extraOwnerBits) return true;
    mode_t mask = umask(0);
    umask(mask);
    if ((mask & 0300) == 0) return true;
    return chmod(native.path(), (0777 & ~mask) | 0300) == 0;
}
