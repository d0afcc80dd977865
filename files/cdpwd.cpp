// The working directory: `cd` and `pwd`, and the process-wide cache of the current
// directory's name, which every change of directory clears and an exit handler
// releases.
#include "core/core.h"
#include "files/sysname.h"
#include "files/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

char *cwdCache = nullptr; // the name last read from the system, or null
bool exitHandlerSet = false;

void ClearCache() {
    QelFree(cwdCache);
    cwdCache = nullptr;
}

void FreeCacheAtExit(void *) { ClearCache(); }

}  // namespace

int QelChdir(Qel_Interp *interp, const char *dirName) {
    ClearCache();
    NativeName native(dirName);
    if (chdir(native.path()) == 0) return QEL_OK;
    if (interp != nullptr) {
        Qel_ResetResult(interp);
        const char *message = Qel_PosixError(interp);
        Qel_AppendResult(interp, "couldn't change working directory to \"", dirName, "\": ",
                         message, (char *)nullptr);
    }
    return QEL_ERROR;
}

const char *QelGetCwd(Qel_Interp *interp) {
    if (!exitHandlerSet) {
        Qel_CreateExitHandler(FreeCacheAtExit, nullptr);
        exitHandlerSet = true;
    }
    if (cwdCache != nullptr) return cwdCache;
    // The system sizes the name itself: no fixed buffer limits how deep the
    // directory may be.
    char *name = getcwd(nullptr, 0);
    if (name == nullptr) {
        if (interp != nullptr) {
            Qel_ResetResult(interp);
            if (errno == ERANGE) {
                Qel_SetResult(interp, const_cast<char *>("working directory name is too long"),
                              QEL_RESULT_STATIC);
            } else {
                const char *message = Qel_PosixError(interp);
                Qel_AppendResult(interp, "error getting working directory name: ", message,
                                 (char *)nullptr);
            }
        }
        return nullptr;
    }
    cwdCache = QelCopyText(name);
    std::free(name);
    return cwdCache;
}

int Qel_CdCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc > 2) return QelWrongArgs(interp, argv[0], " dirName");
    SystemName dir;
    if (!dir.Translate(interp, argc == 2 ? argv[1] : "~")) return QEL_ERROR;
    return QelChdir(interp, dir.translated());
}

int Qel_PwdCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 1) return QelWrongArgs(interp, argv[0], "");
    const char *cwd = QelGetCwd(interp);
    if (cwd == nullptr) return QEL_ERROR;
    // Copied: another interpreter's cd may release the cache while this result lives.
    Qel_SetResult(interp, const_cast<char *>(cwd), QEL_RESULT_VOLATILE);
    return QEL_OK;
}
