/* A test extension with both initialisation procedures: "foo" tells which one ran.
 * Initialisation fails in an interpreter whose global "fooFail" is set. */
#include "qel.h"

static int FooCmd(CallbackData data, Qel_Interp *interp, int argc, const char *argv[]) {
    (void)argc;
    (void)argv;
    Qel_SetResult(interp, (char *)data, QEL_RESULT_STATIC);
    return QEL_OK;
}

static int Setup(Qel_Interp *interp, const char *variant) {
    if (Qel_GetVar(interp, "fooFail", QEL_VAR_GLOBAL)) {
        Qel_SetResult(interp, "foo refuses", QEL_RESULT_STATIC);
        Qel_SetErrorCode(interp, "FOO", "REFUSED", NULL);
        return QEL_ERROR;
    }
    Qel_CreateCommand(interp, "foo", FooCmd, (CallbackData)variant, NULL);
    return Qel_PkgProvide(interp, "Foo", "1.0");
}

QEL_API int Foo_Init(Qel_Interp *interp) { return Setup(interp, "init"); }

QEL_API int Foo_SafeInit(Qel_Interp *interp) { return Setup(interp, "safe"); }
