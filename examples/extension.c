/* extension: a loadable extension, the package "Greet" in libgreet.so.
 *
 * `load libgreet.so` finds Greet_Init from the file's name and calls it in the
 * loading interpreter; a safe interpreter gets Greet_SafeInit instead, which adds
 * only what cannot reach outside the interpreter.
 *
 *     load ./libgreet.so
 *     greet world              ;# hello, world
 *     greet_user               ;# hello, and the login name from the environment
 */
#include "qel.h"

#include <stdlib.h>

/* greet name: a greeting for name. */
static int GreetCmd(CallbackData data, Qel_Interp *interp, int argc, const char *argv[]) {
    (void)data;
    if (argc != 2) {
        Qel_AppendResult(interp, "wrong # args: should be \"", argv[0], " name\"",
                         (char *)NULL);
        return QEL_ERROR;
    }
    Qel_AppendResult(interp, "hello, ", argv[1], (char *)NULL);
    return QEL_OK;
}

/* greet_user: a greeting for the user named by the environment variable USER. */
static int GreetUserCmd(CallbackData data, Qel_Interp *interp, int argc, const char *argv[]) {
    const char *user = getenv("USER");
    (void)data;
    if (argc != 1) {
        Qel_AppendResult(interp, "wrong # args: should be \"", argv[0], "\"", (char *)NULL);
        return QEL_ERROR;
    }
    Qel_AppendResult(interp, "hello, ", user ? user : "stranger", (char *)NULL);
    return QEL_OK;
}

/* A trusted interpreter gets both commands. */
QEL_API int Greet_Init(Qel_Interp *interp) {
    Qel_CreateCommand(interp, "greet", GreetCmd, NULL, NULL);
    Qel_CreateCommand(interp, "greet_user", GreetUserCmd, NULL, NULL);
    return Qel_PkgProvide(interp, "Greet", "1.0");
}

/* A safe interpreter may not read the process environment: no greet_user. */
QEL_API int Greet_SafeInit(Qel_Interp *interp) {
    Qel_CreateCommand(interp, "greet", GreetCmd, NULL, NULL);
    return Qel_PkgProvide(interp, "Greet", "1.0");
}
