// Finding the script library from where qelcore itself was loaded: the loader knows
// the file a function of the library came from, and the installation puts the
// script library in a directory beside that file.
#include "platform/librarydir.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

std::string FindInstalledLibrary() {
    Dl_info loaded;
    if (dladdr(reinterpret_cast<void *>(&QelpInstalledLibrary), &loaded) == 0 ||
        loaded.dli_fname == nullptr) {
        return QEL_INSTALL_LIBRARY;
    }
    // Resolving links finds the real installation when only a link to the library
    // lives elsewhere (say in a system library directory).
    std::string file = loaded.dli_fname;
    if (char *real = realpath(loaded.dli_fname, nullptr)) {
        file = real;
        std::free(real);
    }
    std::string::size_type slash = file.rfind('/');
    std::string dir = slash == std::string::npos ? "." : file.substr(0, slash);
    return dir + "/" QEL_LIBRARY_BESIDE;
}

}  // namespace

const std::string &QelpInstalledLibrary() {
    static const std::string dir = FindInstalledLibrary();
    return dir;
}
