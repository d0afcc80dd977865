// The variables of a new interpreter: how the core reaches them, the env array, the
// version variables and the trace that keeps qel_precision; and the global
// variables' deletion when the interpreter goes.
#include "core/core.h"
#include "vars/vars.h"

#include <cstdio>

const char *QelPrecTraceProc(void *data, Qel_Interp *interp, const char *name1,
                             const char *name2, int flags) {
    if (flags & QEL_TRACE_ON_UNSET) {
        // The variable goes but the interpreter stays: trace it again, so that
        // setting it later still sets the precision.
        if ((flags & QEL_TRACE_VAR_GONE) && !(flags & QEL_TRACE_INTERP_GONE))
            Qel_TraceVar2(interp, name1, name2,
                          QEL_VAR_GLOBAL | QEL_TRACE_ON_WRITE | QEL_TRACE_ON_UNSET,
                          QelPrecTraceProc, data);
        QelResetPrintPrecision(interp);
        return nullptr;
    }
    const char *value = Qel_GetVar2(interp, name1, name2, flags & QEL_VAR_GLOBAL);
    if (!QelSetPrintPrecision(interp, value ? value : "")) {
        char old[12];
        std::snprintf(old, sizeof old, "%d", QelAsInterp(interp)->doublePrecision);
        Qel_SetVar2(interp, name1, name2, old, flags & QEL_VAR_GLOBAL);
        return "improper value for precision";
    }
    return nullptr;
}

void QelSetupVars(Qel_Interp *interp) {
    QelAsInterp(interp)->variables = {Qel_GetVar2, Qel_SetVar2, QelGetVarValue, QelSetVarValue,
                                       QelGetElementValue};
    QelSetupEnv(interp);
}

void QelSetupVersionVars(Qel_Interp *interp) {
    Qel_SetVar2(interp, "qel_patchLevel", nullptr, QEL_PATCH_LEVEL, QEL_VAR_GLOBAL);
    Qel_SetVar2(interp, "qel_version", nullptr, QEL_VERSION, QEL_VAR_GLOBAL);
    Qel_TraceVar2(interp, "qel_precision", nullptr,
                  QEL_VAR_GLOBAL | QEL_TRACE_ON_WRITE | QEL_TRACE_ON_UNSET, QelPrecTraceProc,
                  nullptr);
}

void QelDeleteGlobalVars(Qel_Interp *interp) {
    QelDeleteVars(interp, &QelAsInterp(interp)->globalVars);
}
