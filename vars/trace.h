// Variable traces: the records that tie procedures to variables, and the walks
// that call them. Trace procedures may add, remove and run any trace, their own
// included, and may unset or destroy the variable they were called for.
#pragma once

#include "vars/var.h"

struct TraceRecord {
    Qel_VariableTraceProc *procedure;
    void *data;        // handed back to procedure
    int operations;    // QEL_TRACE_ON_READ, _WRITE and _UNSET bits it was placed for
    TraceRecord *next; // next older trace of the same record
    int activeCalls;   // calls of procedure in progress
    bool removed;      // off its list; freed when the last call in progress returns
};

// One per trace list being walked, on the caller's stack, linked from the
// interpreter's traceWalks. Taking a trace off a list moves any walk about to call
// it on to its successor, so every walk only ever meets live traces.
struct TraceWalk {
    VarRecord *var;    // record whose list is being walked (an array, then its element)
    TraceWalk *outer;  // enclosing walk
    TraceRecord *next; // next trace to call
};

// Calls the traces of an access: the array's (when given) and then the record's own,
// newest first, with (name1, name2, flags). Returns the first message of a read or
// write trace, or null; unset traces' messages are ignored. A record whose traces
// are already running calls none.
const char *QelRunVarTraces(Interp *ip, VarRecord *array, VarRecord *var, const char *name1,
                         const char *name2, int flags);

// Takes every trace off `var`; walks over it stop.
void QelFreeTraces(Interp *ip, VarRecord *var);

// Makes the walks over `var` stop: its traces have left it.
void QelStopWalks(Interp *ip, VarRecord *var);
