// qelshell: the interactive shell and script runner. The shell itself is the
// library's Qel_Main; this program supplies the initialisation hook that loads
// the script library and names the start-up file.
#include "qel.h"

#include <sys/resource.h>

namespace {

// Scripts may keep many files and pipes open at once; make sure at least 255
// descriptors are allowed where the host's default is lower.
void AllowOpenFiles(rlim_t wanted) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted
                         ? wanted
                         : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

extern "C" int Qel_AppInit(Qel_Interp *interp) {
    if (Qel_Init(interp) == QEL_ERROR) return QEL_ERROR;
    Qel_SetVar(interp, "qel_rcFileName", "~/.qelshrc", QEL_VAR_GLOBAL);
    return QEL_OK;
}

int main(int argc, char **argv) {
    AllowOpenFiles(255);
    Qel_Main(argc, argv, Qel_AppInit);
    return 0;
}
