/* The public header as hosts compile it, in C and in C++: it must compile with
 * every warning turned into an error, and a host's callback takes CallbackData. */
#include "qel.h"

static int CountCmd(CallbackData data, Qel_Interp *interp, int argc, const char *argv[]) {
    (void)interp;
    (void)argv;
    *(int *)data += argc;
    return QEL_OK;
}

Qel_CommandProc *const headerCommand = CountCmd;
