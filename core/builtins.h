// What an interpreter is made from: the built-in command table and the subsystem
// table, both listed in startup/builtins.cpp, the one place that knows them all.
// The core reaches every subsystem through these rows and names none of them.
#pragma once

#include "qel.h"

struct Value;

struct BuiltinCommand {
    const char *name;
    Qel_CommandProc *procedure; // for a value command, its QelStringEntry
    int (*valueProcedure)(void *data, Qel_Interp *interp, int objc, Value *const objv[]) = nullptr;
};

// The row of a built-in command taking its words as values.
#define QEL_VALUE_BUILTIN(name, proc) {name, QelStringEntry<proc>, proc}

// One subsystem's part in every interpreter's life. Set-ups run in the order of the
// table when an interpreter is created; clean-ups in the same order when it is
// destroyed, after its commands and associations are gone.
struct QelSubsystem {
    const char *name;                      // the subsystem's folder, for readers
    void (*setup)(Qel_Interp *interp);     // or null
    void (*cleanup)(Qel_Interp *interp);   // or null
};

// An interpreter's recipe. Errors and "$name" need the variable access that the
// vars/ row installs; a table without it suits only interpreters that never read
// a variable or fail.
struct QelInterpTables {
    const BuiltinCommand *commands;     // ended by a null name
    const QelSubsystem *subsystems;     // ended by a null name
    Qel_AppInitProc *initialiseLibrary; // run by a new slave that is not safe
};
