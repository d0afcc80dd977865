// Stand-ins for interface functions whose owners have not landed them yet, so that
// the library links meanwhile. Each is weak: the real definition replaces it as
// soon as it is built, and then its line here should go. They only panic.
#include "qel.h"

#define QEL_PENDING(name) Qel_Panic("%s is not built yet", name)

extern "C" {

__attribute__((weak)) void Qel_SetResult(Qel_Interp *, char *, Qel_FreeProc *) {
    QEL_PENDING("Qel_SetResult");
}
__attribute__((weak)) void Qel_AppendResult(Qel_Interp *, ...) {
    QEL_PENDING("Qel_AppendResult");
}
__attribute__((weak)) void Qel_ResetResult(Qel_Interp *) { QEL_PENDING("Qel_ResetResult"); }
__attribute__((weak)) void Qel_SetErrorCode(Qel_Interp *, ...) {
    QEL_PENDING("Qel_SetErrorCode");
}
__attribute__((weak)) char Qel_Backslash(const char *, int *) {
    QEL_PENDING("Qel_Backslash");
    return 0;
}
__attribute__((weak)) const char *Qel_GetVar2(Qel_Interp *, const char *, const char *, int) {
    QEL_PENDING("Qel_GetVar2");
    return nullptr;
}
__attribute__((weak)) const char *Qel_SetVar2(Qel_Interp *, const char *, const char *,
                                              const char *, int) {
    QEL_PENDING("Qel_SetVar2");
    return nullptr;
}
__attribute__((weak)) int Qel_TraceVar2(Qel_Interp *, const char *, const char *, int,
                                        Qel_VariableTraceProc *, void *) {
    QEL_PENDING("Qel_TraceVar2");
    return QEL_ERROR;
}
__attribute__((weak)) void QelExprFloatError(Qel_Interp *, double) {
    QEL_PENDING("QelExprFloatError");
}

} // extern "C"
