// The env array: every interpreter that has one sees the process environment in
// it, and setting or unsetting one of its elements changes the process environment
// (what getenv and child processes see) and every other interpreter's env array.
// The process environment itself is kept with setenv and unsetenv.
#include "core/core.h"
#include "vars/vars.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

namespace {

struct EnvInterp {
    Qel_Interp *interp;
    EnvInterp *next;
};

EnvInterp *envInterps = nullptr; // interpreters with an env array, newest first

void setEverywhere(const char *name, const char *value) {
    for (EnvInterp *e = envInterps; e; e = e->next) {
        Qel_SetVar2(e->interp, "env", name, value, QEL_VAR_GLOBAL);
    }
}

void unsetEverywhere(const char *name) {
    for (EnvInterp *e = envInterps; e; e = e->next) {
        Qel_UnsetVar2(e->interp, "env", name, QEL_VAR_GLOBAL);
    }
}

void SetEnvValue(const char *name, const char *value) {
    const char *current = std::getenv(name);
    if (current && std::strcmp(current, value) == 0) return;
    setenv(name, value, 1);
    setEverywhere(name, value);
}

void UnsetEnvValue(const char *name) {
    if (!std::getenv(name)) return;
    unsetenv(name);
    unsetEverywhere(name);
}

const char *EnvTraceProc(void *, Qel_Interp *interp, const char *, const char *name2, int flags) {
    if (name2) {
        if (flags & QEL_TRACE_ON_WRITE) {
            // The environment holds C strings: a name or value holding a NUL would be
            // cut. The trace sees the element's name up to its NUL, which then finds
            // no element.
            Value *value = QelGetVarValue(interp, "env", name2, QEL_VAR_GLOBAL);
            if (!value) return "name holds a NUL byte";
            if (QelHoldsNul(value)) return "value holds a NUL byte";
            SetEnvValue(name2, QelValueText(value));
        } else if (flags & QEL_TRACE_ON_UNSET) {
            UnsetEnvValue(name2);
        }
        return nullptr;
    }
    if (!(flags & QEL_TRACE_ON_UNSET) || !(flags & QEL_TRACE_VAR_GONE)) {
        Qel_Panic("EnvTraceProc called with confusing arguments");
        return nullptr;
    }
    for (EnvInterp **link = &envInterps; *link; link = &(*link)->next) {
        if ((*link)->interp == interp) {
            EnvInterp *gone = *link;
            *link = gone->next;
            delete gone;
            return nullptr;
        }
    }
    Qel_Panic("EnvTraceProc couldn't find interpreter");
    return nullptr;
}

}  // namespace

void QelSetupEnv(Qel_Interp *interp) {
    envInterps = new EnvInterp{interp, envInterps};
    Qel_UnsetVar2(interp, "env", nullptr, QEL_VAR_GLOBAL);
    for (char **entry = environ; entry && *entry; entry++) {
        const char *equals = std::strchr(*entry, '=');
        if (!equals) continue; // not a name=value pair
        std::string name(*entry, equals - *entry);
        Qel_SetVar2(interp, "env", name.c_str(), equals + 1, QEL_VAR_GLOBAL);
    }
    Qel_TraceVar2(interp, "env", nullptr, QEL_VAR_GLOBAL | QEL_TRACE_ON_WRITE | QEL_TRACE_ON_UNSET,
                  EnvTraceProc, nullptr);
}

const char *QelGetEnv(const char *name) { return std::getenv(name); }

int Qel_PutEnv(const char *string) {
    if (!string) return 0;
    const char *equals = std::strchr(string, '=');
    if (!equals || equals == string) return 0;
    std::string name(string, equals - string);
    SetEnvValue(name.c_str(), equals + 1);
    return 0;
}
