// Handing file names to the host's system calls. Under the os2 profile the library
// speaks in drive names ("c:\dir\file"); this host knows only one tree of "/"
// names, so the drive is dropped and "\" becomes "/", and such files still open.
// Under the unix profile names go to the system as they are.
#include "platform/profile.h"
#include "qel.h"
#include "platform/platform.h"

extern "C" const char *QelpNativeName(const char *name, Qel_DString *ds) {
    Qel_DStringInit(ds);
    if (!QelpProfile().driveNames) return name;
    if (QelpStartsWithDrive(name)) {
        name += 2;
        // A drive alone ("c:") names the drive's current directory.
        if (*name == '\0') return ".";
    }
    Qel_DStringAppend(ds, name, -1);
    for (char *c = Qel_DStringValue(ds); *c; c++) {
        if (*c == '\\') *c = '/';
    }
    return Qel_DStringValue(ds);
}
