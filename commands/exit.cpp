// The exit command: ends the process through the exit handlers.
#include "core/core.h"
#include "commands/commands.h"

int Qel_ExitCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 1 && argc != 2) return QelWrongArgs(interp, argv[0], " ?returnCode?");
    int status = 0;
    if (argc == 2 && Qel_GetInt(interp, argv[1], &status) != QEL_OK) return QEL_ERROR;
    Qel_Exit(status);
    return QEL_OK; // not reached
}
