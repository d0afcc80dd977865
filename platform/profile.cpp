// The two host profiles and the choice between them (see profile.h), and the path
// syntax variable that the file-name code reads.
#include "platform/profile.h"
#include "qel.h"
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

namespace {

const PlatformProfile unixProfile = {
    "unix", QEL_PLATFORM_UNIX, ':', "", "\n", false, ".so",
};

const PlatformProfile os2Profile = {
    "os2", QEL_PLATFORM_OS2, ';', ".exe", "\r\n", true, ".dll",
};

const PlatformProfile &ChooseProfile() {
    const char *wanted = std::getenv("QEL_PLATFORM");
    return wanted != nullptr && std::strcmp(wanted, "os2") == 0 ? os2Profile : unixProfile;
}

}  // namespace

int qelPlatform = QEL_PLATFORM_UNIX;

const PlatformProfile &QelpProfile() {
    static const PlatformProfile &profile = ChooseProfile();
    return profile;
}

extern "C" const char *QelpNativeLineEnd(void) { return QelpProfile().lineEnd; }

extern "C" const char *QelpSharedLibraryExtension(void) {
    return QelpProfile().sharedLibraryExtension;
}
