// The host's loader of extension libraries behind `load`: a library is loaded by
// file name and its initialisation procedures are looked up by name. Libraries are
// never unloaded: their procedures stay registered in interpreters.
#include "qel.h"
#include "platform/platform.h"

#include <dlfcn.h>

#include <string>

namespace {

// Looks name up, then "_" + name for libraries whose symbols carry the underscore
// of C names; null if neither is there.
Qel_PackageInitProc *FindProcedure(void *library, const char *name) {
    void *address = dlsym(library, name);
    if (address == nullptr) {
        std::string underscored = "_";
        underscored += name;
        address = dlsym(library, underscored.c_str());
    }
    return reinterpret_cast<Qel_PackageInitProc *>(address);
}

}  // namespace

extern "C" {

int QelLoadFile(Qel_Interp *interp, const char *fileName, const char *initName,
                const char *safeInitName, Qel_PackageInitProc **initOut,
                Qel_PackageInitProc **safeInitOut) {
    Qel_DString native;
    void *library = dlopen(QelpNativeName(fileName, &native), RTLD_NOW | RTLD_GLOBAL);
    Qel_DStringFree(&native);
    if (library == nullptr) {
        const char *message = Qel_PosixError(interp);
        Qel_AppendResult(interp, "couldn't load file \"", fileName, "\": ", message,
                         (char *)nullptr);
        return QEL_ERROR;
    }
    *initOut = FindProcedure(library, initName);
    *safeInitOut = FindProcedure(library, safeInitName);
    return QEL_OK;
}

// This host's library names say nothing reliable about the package inside; `load`
// derives the name from the file name itself.
int QelGuessPackageName(const char *, Qel_DString *) { return 0; }

}  // extern "C"
