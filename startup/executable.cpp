// The full path of the running program, found once at start-up from the name the
// process was started under. `info nameofexecutable` and the search for the
// script library read it.
#include "core/core.h"
#include "platform/platform.h"

namespace {

void ForgetExecutableName(void *) {
    QelFree(qelExecutableName);
    qelExecutableName = nullptr;
}

}  // namespace

void Qel_FindExecutable(const char *argv0) {
    ForgetExecutableName(nullptr);
    if (argv0 == nullptr) return; // a process may be started with no arguments at all
    Qel_DString found;
    if (const char *name = QelpFindProgram(argv0, &found)) {
        qelExecutableName = QelCopyText(name);
        static bool handlerRegistered = false;
        if (!handlerRegistered) {
            Qel_CreateExitHandler(ForgetExecutableName, nullptr);
            handlerRegistered = true;
        }
    }
    Qel_DStringFree(&found);
}
