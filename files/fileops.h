// The operating-system layer beneath file rename, copy, delete and mkdir. Every name
// is a translated name (Qel_TranslateFileName); each call hands it to the host
// through QelpNativeName. Each returns true on success, or false with errno set for
// the command level to report.
#pragma once

#include <sys/stat.h>

// The status of a translated name; follow says whether a final symbolic link is
// followed.
bool QelOsStatus(const char *path, struct stat *status, bool follow);

// Renames source to target. An existing target: a directory, or any target without
// force, fails with EEXIST; the same file as the source fails with EINVAL; else it is
// replaced in one step.
bool QelOsRenameFile(const char *source, const char *target, bool force);

// Copies the non-directory source (following a symbolic link when follow is set,
// else copying the link itself) to target, which is replaced only with force.
bool QelOsCopyFile(const char *source, const char *target, bool force, bool follow);

// Copies the directory tree source to target: into target when that is a directory
// already, else to a new directory that appears whole or not at all.
bool QelOsCopyDirectory(const char *source, const char *target, bool force);

bool QelOsRemoveFile(const char *path);

// Removes a directory; a non-empty one only when recursive is set.
bool QelOsRemoveDirectory(const char *path, bool recursive);

// Creates a directory with the permissions the file-creation mask allows, plus the
// owner's write and search bits with extraOwnerBits.
bool QelOsCreateDirectory(const char *path, bool extraOwnerBits);
