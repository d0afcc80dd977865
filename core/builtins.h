// What an interpreter is made from: the built-in command table and the subsystem
// table, both listed in startup/builtins.cpp, the one place that knows them all.
// The core reaches every subsystem through these rows and names none of them.
#pragma once

#include "qel.h"

struct Value;

// A form of command the machine knows how to run itself, in the caller's code,
// without calling the command's procedure: a built-in's row names the form it has,
// if any. The compiled code checks at each run that the name still means a command
// of that form; otherwise it calls whatever the name means now, with the same words.
enum QelInlineForm : unsigned char {
    QEL_INLINE_NONE,
    QEL_INLINE_IF,       // conditions tested in turn, the script of the first that holds run
    QEL_INLINE_WHILE,    // condition tested, body run, until the condition fails
    QEL_INLINE_FOR,      // start script, then condition, body and next script in turn
    QEL_INLINE_CATCH,    // a script run and its completion code made the result
    QEL_INLINE_BREAK,    // the break code raised
    QEL_INLINE_CONTINUE, // the continue code raised
    QEL_INLINE_EXPR,     // one expression evaluated
    QEL_INLINE_SET,      // a variable read or written
    QEL_INLINE_INCR,     // an integer variable added to
};

struct BuiltinCommand {
    const char *name;
    Qel_CommandProc *procedure; // for a value command, its QelStringEntry
    int (*valueProcedure)(void *data, Qel_Interp *interp, int objc, Value *const objv[]) = nullptr;
    QelInlineForm inlineForm = QEL_INLINE_NONE;
};

// The row of a built-in command taking its words as values.
#define QEL_VALUE_BUILTIN(name, proc) {name, QelStringEntry<proc>, proc}
// The row of a value command the evaluator may run in the given form instead.
#define QEL_INLINE_BUILTIN(name, proc, form) {name, QelStringEntry<proc>, proc, form}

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
