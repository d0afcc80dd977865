// Platform initialisation of each new interpreter: the path syntax, the default
// script library directory and the qel_platform description, plus the one-time
// process set-up that the rest of the library relies on.
#include "platform/librarydir.h"
#include "platform/profile.h"
#include "qel.h"
#include "platform/platform.h"

#include <sys/utsname.h>

#include <cfenv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Where the script library is installed unless QEL_LIBRARY says otherwise: beside
// this library's own file. The os2 profile keeps its tree under X11ROOT.
std::string DefaultLibrary(const PlatformProfile &profile) {
    if (!profile.driveNames) return QelpInstalledLibrary();
    const char *root = std::getenv("X11ROOT");
    return std::string(root ? root : "") + "/Norvane/lib/X11/qel";
}

// A write to a pipe whose reader has gone must fail with EPIPE rather than end the
// process, and floating-point faults must yield infinities and not-a-numbers that
// expressions check, never traps.
void SetUpProcess() {
    std::signal(SIGPIPE, SIG_IGN);
#ifdef __GLIBC__
    fedisableexcept(FE_ALL_EXCEPT);
#endif
}

}  // namespace

extern "C" void QelPlatformInit(Qel_Interp *interp) {
    const PlatformProfile &profile = QelpProfile();
    Qel_SetVar(interp, "qel_library", DefaultLibrary(profile).c_str(), QEL_VAR_GLOBAL);
    qelPlatform = profile.pathSyntax;
    Qel_SetVar2(interp, "qel_platform", "platform", profile.name, QEL_VAR_GLOBAL);
    struct utsname host;
    bool known = uname(&host) == 0;
    Qel_SetVar2(interp, "qel_platform", "os", known ? host.sysname : "", QEL_VAR_GLOBAL);
    Qel_SetVar2(interp, "qel_platform", "osVersion", known ? host.release : "",
                QEL_VAR_GLOBAL);
    Qel_SetVar2(interp, "qel_platform", "machine", known ? host.machine : "",
                QEL_VAR_GLOBAL);
    static bool processReady = false;
    if (!processReady) {
        SetUpProcess();
        processReady = true;
    }
}
