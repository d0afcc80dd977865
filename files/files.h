// What other folders may use of file names, globbing and the file commands.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_COMMAND(Qel_CdCmd);
QEL_COMMAND(Qel_FileCmd);
QEL_COMMAND(Qel_GlobCmd);
QEL_COMMAND(Qel_PwdCmd);
// What cd, file and glob say of a word holding a NUL byte, which no file name holds
// (their value entries are QelSystemWordsCommand, platform/nulwords.h).
inline constexpr char qelCdRefusal[] = "couldn't change working directory to ";
inline constexpr char qelFileRefusal[] = "couldn't use file ";
inline constexpr char qelGlobRefusal[] = "couldn't match files to ";

// The extension of a file name's last element (from its first leading "."), or null.
QEL_INTERNAL const char *QelGetExtension(const char *name);
// Initialises ds and leaves in it the home directory of user; null if there is none.
QEL_INTERNAL char *QelGetUserHome(const char *user, Qel_DString *ds);
// Changes the working directory to a translated name; QEL_ERROR with a message in
// interp (if given) when it cannot.
QEL_INTERNAL int QelChdir(Qel_Interp *interp, const char *dirName);
// The working directory's name, cached until the next QelChdir (not to be freed);
// null with a message in interp (if given) when the system cannot tell it.
QEL_INTERNAL const char *QelGetCwd(Qel_Interp *interp);
// Appends to the result the files that the glob pattern tail names below head (the
// directory so far, in the script's form); separators are the path syntax's.
QEL_INTERNAL int QelDoGlob(Qel_Interp *interp, const char *separators, Qel_DString *head,
                           const char *tail);
// As QelDoGlob, for a pattern whose first element is the wildcard text from pattern
// up to rest (at the separator before the rest of the pattern, or its end).
QEL_INTERNAL int QelMatchFiles(Qel_Interp *interp, const char *separators, Qel_DString *head,
                               const char *pattern, const char *rest);

// The folder's own headers that other folders use.
#include "files/sysname.h"
