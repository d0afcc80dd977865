// Whole directory trees, walked by directory descriptor with an explicit stack: no
// walk follows a symbolic link out of its tree (entries are opened with O_NOFOLLOW
// and removed with unlinkat), and depth costs heap, not C stack.
#pragma once

#include <sys/stat.h>

// Copies every entry of the directory srcFd into the directory dstFd, merging into
// subdirectories that exist already; symbolic links are copied as links. Each
// subdirectory gets its source's permission bits and times once its entries are in.
// Existing files are replaced only with force.
bool QelCopyTreeInto(int srcFd, int dstFd, bool force);

// Removes name in dirFd (AT_FDCWD for a path) with everything below it. A symbolic
// link met anywhere is removed itself; what it points to is never touched.
bool QelRemoveTreeAt(int dirFd, const char *name);

// True when the directory dirFd is the directory `tree` or lies below it.
bool QelIsWithinTree(int dirFd, const struct stat &tree);
