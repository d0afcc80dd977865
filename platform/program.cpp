// Finding the running program's file from the name it was started under, by the
// host's rules: a name that says where it is is taken as it is, any other is looked
// for along PATH. Relative results are made full with the current directory, so the
// name stays valid after a later cd.
#include "core/core.h"
#include "platform/profile.h"
#include "qel.h"
#include "platform/platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Whether argv0 already says where the program is: under the drive conventions any
// drive ("x:") within it, else any directory part.
bool NamesItsPlace(const char *argv0, const PlatformProfile &profile) {
    if (!profile.driveNames) return std::strchr(argv0, '/') != nullptr;
    for (const char *c = argv0; *c; c++) {
        if (QelpStartsWithDrive(c)) return true;
    }
    return false;
}

bool IsRooted(const std::string &name, const PlatformProfile &profile) {
    if (!profile.driveNames) return name[0] == '/';
    // A leading separator is rooted too: putting the current directory in front of
    // "\bin\prog.exe" would name a file that is not there.
    return QelpStartsWithDrive(name.c_str()) || name[0] == '/' || name[0] == '\\';
}

// A program file: executable and not a directory (directories along PATH carry
// execute permission too, and an empty program name would find them).
bool IsExecutable(const std::string &candidate) {
    Qel_DString native;
    const char *hostName = QelpNativeName(candidate.c_str(), &native);
    struct stat info;
    bool found = access(hostName, X_OK) == 0 && stat(hostName, &info) == 0 &&
                 !S_ISDIR(info.st_mode);
    Qel_DStringFree(&native);
    return found;
}

// The first directory of PATH holding the program, joined with its name; "" if none.
std::string SearchPath(const char *argv0, const PlatformProfile &profile) {
    const char *path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string candidate;
    for (const char *element = path;; element++) {
        while (QelIsSpace(*element)) element++;
        const char *end = std::strchr(element, profile.pathListSeparator);
        size_t length = end ? static_cast<size_t>(end - element) : std::strlen(element);
        // An empty element is the current directory.
        candidate.assign(element, length);
        if (length > 0 && element[length - 1] != '/') candidate += '/';
        candidate += argv0;
        candidate += profile.programSuffix;
        if (IsExecutable(candidate)) return candidate;
        if (end == nullptr) return {};
        element = end;
    }
}

}  // namespace

char *qelExecutableName = nullptr;

extern "C" char *QelpFindProgram(const char *argv0, Qel_DString *ds) {
    Qel_DStringInit(ds);
    const PlatformProfile &profile = QelpProfile();
    std::string name = NamesItsPlace(argv0, profile) ? argv0 : SearchPath(argv0, profile);
    if (name.empty()) return nullptr;
    if (!IsRooted(name, profile)) {
        bool dotSlash = name.compare(0, 2, "./") == 0 ||
                        (profile.driveNames && name.compare(0, 2, ".\\") == 0);
        if (dotSlash) name.erase(0, 2);
        char *cwd = getcwd(nullptr, 0);
        if (cwd == nullptr) return nullptr;
        Qel_DStringAppend(ds, cwd, -1);
        Qel_DStringAppend(ds, "/", 1);
        std::free(cwd);
    }
    Qel_DStringAppend(ds, name.c_str(), static_cast<int>(name.size()));
    if (profile.driveNames) {
        for (char *c = Qel_DStringValue(ds); *c; c++) {
            if (*c == '\\') *c = '/';
        }
    }
    return Qel_DStringValue(ds);
}
