// Copying and removing directory trees (see filetree.h). A directory's entry names
// are read in full before any of them is touched, so adding and removing entries
// never disturbs the listing, and only the directories on the current path hold a
// descriptor.
#include "files/filetree.h"
#include "files/entrycopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in directory fd, without "." and "..".
bool ReadNames(int fd, std::vector<std::string> &names) {
    int copy = dup(fd);
    if (copy < 0) return false;
    DIR *dir = fdopendir(copy);
    if (dir == nullptr) {
        KeepingErrno([&] { close(copy); });
        return false;
    }
    errno = 0;
    while (struct dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.push_back(name);
        errno = 0;
    }
    bool ok = errno == 0;
    KeepingErrno([&] { closedir(dir); });
    return ok;
}

// One directory on the current path of a walk.
struct Level {
    int fd;                         // the directory (the target's, for a copy)
    int sourceFd;                   // copies: the source directory, else -1
    std::string name;               // its name in the level above
    std::vector<std::string> names; // its entries, read on arrival
    size_t next = 0;                // the entry to handle next
    struct stat source;             // copies: the source directory's status
};

// Closes the descriptors of every level but the first, which the caller owns.
void CloseLevels(std::vector<Level> &levels) {
    for (size_t i = 1; i < levels.size(); i++) {
        close(levels[i].fd);
        if (levels[i].sourceFd >= 0) close(levels[i].sourceFd);
    }
    levels.clear();
}

// Opens the source subdirectory name and its counterpart in the target, creating
// that when it is missing.
bool EnterCopy(Level &parent, const char *name, std::vector<Level> &levels) {
    Level level;
    level.name = name;
    level.sourceFd = openat(parent.sourceFd, name, kDirFlags);
    if (level.sourceFd < 0) return false;
    bool ok = fstat(level.sourceFd, &level.source) == 0 &&
              ReadNames(level.sourceFd, level.names) &&
              (mkdirat(parent.fd, name, 0700) == 0 || errno == EEXIST);
    level.fd = ok ? openat(parent.fd, name, kDirFlags) : -1;
    if (level.fd < 0) {
        KeepingErrno([&] { close(level.sourceFd); });
        return false;
    }
    levels.push_back(std::move(level));
    return true;
}

}  // namespace

bool QelCopyTreeInto(int srcFd, int dstFd, bool force) {
    std::vector<Level> levels(1);
    levels[0].fd = dstFd;
    levels[0].sourceFd = srcFd;
    if (!ReadNames(srcFd, levels[0].names)) return false;
    bool ok = true;
    while (ok && !levels.empty()) {
        Level &level = levels.back();
        if (level.next == level.names.size()) {
            if (levels.size() == 1) break;
            ok = QelCopyStatBits(level.fd, level.source);
            close(level.fd);
            close(level.sourceFd);
            levels.pop_back();
            continue;
        }
        const char *name = level.names[level.next++].c_str();
        struct stat entry;
        if (fstatat(level.sourceFd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
        } else if (S_ISDIR(entry.st_mode)) {
            ok = EnterCopy(level, name, levels);
        } else {
            ok = QelCopyEntryAt(level.sourceFd, name, entry, false, level.fd, name, force);
        }
    }
    if (!ok) KeepingErrno([&] { CloseLevels(levels); });
    return ok;
}

bool QelRemoveTreeAt(int dirFd, const char *name) {
    std::vector<Level> levels(1);
    levels[0].fd = -1; // the caller's directory is not opened here
    levels[0].sourceFd = -1;
    Level top;
    top.name = name;
    top.sourceFd = -1;
    top.fd = openat(dirFd, name, kDirFlags);
    if (top.fd < 0) return false;
    if (!ReadNames(top.fd, top.names)) {
        KeepingErrno([&] { close(top.fd); });
        return false;
    }
    levels.push_back(std::move(top));
    bool ok = true;
    while (ok && levels.size() > 1) {
        Level &level = levels.back();
        if (level.next == level.names.size()) {
            std::string done = std::move(level.name);
            close(level.fd);
            levels.pop_back();
            int parent = levels.size() > 1 ? levels.back().fd : dirFd;
            ok = unlinkat(parent, done.c_str(), AT_REMOVEDIR) == 0;
            continue;
        }
        const char *entry = level.names[level.next++].c_str();
        struct stat status;
        if (fstatat(level.fd, entry, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = errno == ENOENT; // gone already
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            ok = unlinkat(level.fd, entry, 0) == 0 || errno == ENOENT;
            continue;
        }
        Level below;
        below.name = entry;
        below.sourceFd = -1;
        below.fd = openat(level.fd, entry, kDirFlags);
        if (below.fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
            // Swapped for a link or a file since its status was read: remove that.
            ok = unlinkat(level.fd, entry, 0) == 0;
            continue;
        }
        ok = below.fd >= 0 && ReadNames(below.fd, below.names);
        if (ok) {
            levels.push_back(std::move(below));
        } else if (below.fd >= 0) {
            KeepingErrno([&] { close(below.fd); });
        }
    }
    if (!ok) KeepingErrno([&] { CloseLevels(levels); });
    return ok;
}

bool QelIsWithinTree(int dirFd, const struct stat &tree) {
    int fd = dup(dirFd);
    while (fd >= 0) {
        struct stat here, up;
        int parent = -1;
        bool stop = fstat(fd, &here) != 0;
        if (!stop && here.st_dev == tree.st_dev && here.st_ino == tree.st_ino) {
            close(fd);
            return true;
        }
        if (!stop) {
            parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // The root is its own parent.
            stop = parent < 0 || fstat(parent, &up) != 0 ||
                   (up.st_dev == here.st_dev && up.st_ino == here.st_ino);
        }
        close(fd);
        if (stop) {
            if (parent >= 0) close(parent);
            return false;
        }
        fd = parent;
    }
    return false;
}
