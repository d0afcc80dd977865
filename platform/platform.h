// The platform layer: everything that differs between hosts (path syntax, native
// names, the OS file layer, time sources, library loading, errno and signal names).
#pragma once

#include "core/core.h"

// Called with each file record about to be freed; the notifier sets it to drop the
// file's handler, so that no handler outlives the file it names.
QEL_INTERNAL void (*qelFileReleased)(Qel_File file);
// The OS file layer under pipelines.
QEL_INTERNAL Qel_File QelOpenFile(const char *path, int flags); // null on failure
QEL_INTERNAL int QelCloseFile(Qel_File file); // leaves descriptors 0, 1 and 2 open
QEL_INTERNAL int QelReadFile(Qel_File file, int shouldBlock, char *buffer, int count);
QEL_INTERNAL int QelWriteFile(Qel_File file, int shouldBlock, const char *bytes, int count);
QEL_INTERNAL long QelSeekFile(Qel_File file, long offset, int origin);
// A temporary file holding `length` bytes of contents (any of them NUL), at offset 0;
// it is removed when closed with QelCloseFile or at exit. Null on failure.
QEL_INTERNAL Qel_File QelCreateTempFile(const char *contents, size_t length);
// Path syntaxes, selected by qelPlatform. Any other value: every path is absolute,
// splitting yields no elements and joining appends nothing.
#define QEL_PLATFORM_UNIX 0    // "/" separates; a leading "/" is the root
#define QEL_PLATFORM_MAC 1     // ":" separates; "vol:" is a volume; slash forms too
#define QEL_PLATFORM_WINDOWS 2 // "/" or "\\" separate; roots "x:", "//host/share", "/"
#define QEL_PLATFORM_OS2 3     // the drive syntax of QEL_PLATFORM_WINDOWS
// The path syntax in force: one of QEL_PLATFORM_*, set by the platform initialisation.
QEL_INTERNAL int qelPlatform;
// Sets the path syntax, "qel_library" and the "qel_platform" array of a new
// interpreter; the first call also prepares the process (SIGPIPE ignored,
// floating-point traps off).
QEL_INTERNAL void QelPlatformInit(Qel_Interp *interp);
// Initialises ds; returns name in the form the host's system calls take: name itself
// or the text of ds.
QEL_INTERNAL const char *QelpNativeName(const char *name, Qel_DString *ds);
// Full path of the running program, as Qel_FindExecutable found it, or null.
QEL_INTERNAL char *qelExecutableName;
// Initialises ds and leaves in it the full name of the program started as argv0,
// found by the host's rules (PATH search); null if it cannot be found.
QEL_INTERNAL char *QelpFindProgram(const char *argv0, Qel_DString *ds);
// The end of line of the host's text files: "\n" or "\r\n".
QEL_INTERNAL const char *QelpNativeLineEnd(void);
// The suffix of loadable extension libraries: ".so", or ".dll" under os2.
QEL_INTERNAL const char *QelpSharedLibraryExtension(void);
// Loads a library and looks up its two initialisation procedures (each null when
// absent); QEL_ERROR with a message when the library cannot be loaded.
QEL_INTERNAL int QelLoadFile(Qel_Interp *interp, const char *fileName, const char *initName,
                             const char *safeInitName, Qel_PackageInitProc **initOut,
                             Qel_PackageInitProc **safeInitOut);
// Derives a package name from a library's file name into ds: 1 if it did, else 0.
QEL_INTERNAL int QelGuessPackageName(const char *fileName, Qel_DString *ds);
// Platform time sources.
QEL_INTERNAL unsigned long QelpGetSeconds(void); // seconds since the epoch
QEL_INTERNAL unsigned long QelpGetClicks(void);  // microsecond count, wraps at 32 bits
QEL_INTERNAL int QelpGetTimeZone(unsigned long currentTime); // standard zone, minutes west
QEL_INTERNAL void QelpGetTime(Qel_TimeValue *timeOut);       // now, to the microsecond

// The folder's own headers that other folders use.
#include "platform/nativename.h"
#include "platform/oslayer.h"
