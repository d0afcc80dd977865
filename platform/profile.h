// The host profile: everything about the host that the rest of the library must not
// guess. One profile is chosen per process, from the environment variable
// QEL_PLATFORM ("os2" selects the OS/2 conventions; anything else, or nothing, the
// host's own unix conventions). Code outside platform/ sees only qelPlatform and the
// Qelp functions of qel.h, never the profile itself.
#pragma once

struct PlatformProfile {
    const char *name;          // qel_platform(platform): "unix" or "os2"
    int pathSyntax;            // the value qelPlatform takes at initialisation
    char pathListSeparator;    // between the directories of PATH
    const char *programSuffix; // appended to a program name searched along PATH
    const char *lineEnd;       // end of line of the host's text files
    bool driveNames;           // names may carry "x:" drives and "\" separators
    const char *sharedLibraryExtension; // suffix of loadable extension libraries
};

// The profile of this process, chosen on first use.
const PlatformProfile &QelpProfile();

// True when name begins with a drive, a letter and ":".
inline bool QelpStartsWithDrive(const char *name) {
    char c = name[0];
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && name[1] == ':';
}
