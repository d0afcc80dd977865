// Variable traces: placing, removing and listing them, and calling them in order
// (array traces before element traces, newest first) in a way that survives any
// change a trace procedure makes to the traces or variables meanwhile.
#include "core/core.h"
#include "vars/trace.h"

namespace {

// Frees a trace taken off its list, or leaves that to the last of its calls still
// running, which may have taken it off itself.
void retire(TraceRecord *trace) {
    if (trace->activeCalls > 0) {
        trace->removed = true;
    } else {
        QelFree(trace);
    }
}

// Calls the traces of `owner` that want one of the operations in `flags`.
const char *walkTraces(Interp *ip, TraceWalk *walk, VarRecord *owner, const char *name1,
                       const char *name2, int flags) {
    walk->var = owner;
    walk->next = owner->traces;
    while (TraceRecord *trace = walk->next) {
        walk->next = trace->next;
        if (!(trace->operations & flags)) continue;
        trace->activeCalls++;
        const char *message = trace->procedure(trace->data, ip, name1, name2, flags);
        if (--trace->activeCalls == 0 && trace->removed) QelFree(trace);
        if (message && !(flags & QEL_TRACE_ON_UNSET)) return message;
    }
    return nullptr;
}

// The record that trace requests and removals act on; null when there is none.
VarRecord *tracedRecord(Interp *ip, const VarName &name, int flags, VarRecord **arrayOut) {
    return QelResolveVariable(ip, name, flags & QEL_VAR_GLOBAL, "trace", 0, arrayOut);
}

constexpr int TRACE_OPERATIONS = QEL_TRACE_ON_READ | QEL_TRACE_ON_WRITE | QEL_TRACE_ON_UNSET;

} // namespace

const char *QelRunVarTraces(Interp *ip, VarRecord *array, VarRecord *var, const char *name1,
                         const char *name2, int flags) {
    if (var->flags & VARIABLE_TRACING) return nullptr;
    // An interpreter stopped by a limit runs no trace on its way out.
    if (QelLimitReached(ip)) return nullptr;
    var->flags |= VARIABLE_TRACING;
    var->holdCount++;
    if (array) array->holdCount++;
    TraceWalk walk{nullptr, ip->traceWalks, nullptr};
    ip->traceWalks = &walk;

    const char *message = nullptr;
    if (array) message = walkTraces(ip, &walk, array, name1, name2, flags);
    if (message == nullptr) {
        // The record's own traces go with it; the array's stay on the array.
        if (flags & QEL_TRACE_ON_UNSET) flags |= QEL_TRACE_VAR_GONE;
        message = walkTraces(ip, &walk, var, name1, name2, flags);
    }

    ip->traceWalks = walk.outer;
    if (array) array->holdCount--;
    var->flags &= ~VARIABLE_TRACING;
    var->holdCount--;
    return message;
}

void QelStopWalks(Interp *ip, VarRecord *var) {
    for (TraceWalk *walk = ip->traceWalks; walk; walk = walk->outer) {
        if (walk->var == var) walk->next = nullptr;
    }
}

void QelFreeTraces(Interp *ip, VarRecord *var) {
    TraceRecord *trace = var->traces;
    QelSetTraces(var, nullptr);
    QelStopWalks(ip, var);
    while (trace) {
        TraceRecord *next = trace->next;
        retire(trace);
        trace = next;
    }
}

extern "C" {

int Qel_TraceVar2(Qel_Interp *interp, const char *name1, const char *name2, int flags,
                  Qel_VariableTraceProc *proc, void *data) {
    Interp *ip = QelAsInterp(interp);
    VarName name(name1, name2, flags);
    VarRecord *array;
    VarRecord *var = QelResolveVariable(ip, name, (flags & QEL_VAR_GLOBAL) | QEL_VAR_REPORT_ERRORS,
                                     "trace", CREATE_VARIABLE | CREATE_ELEMENT, &array);
    if (var == nullptr) return QEL_ERROR;
    if (QelIsDangling(var)) {
        // Nothing can reach this record again but its links, whose end frees it.
        QelReportVarError(ip, name, "trace", qelDanglingElement);
        return QEL_ERROR;
    }
    auto *trace = static_cast<TraceRecord *>(QelAlloc(sizeof(TraceRecord)));
    *trace = TraceRecord{proc, data, flags & TRACE_OPERATIONS, var->traces, 0, false};
    QelSetTraces(var, trace);
    return QEL_OK;
}

int Qel_TraceVar(Qel_Interp *interp, const char *name, int flags, Qel_VariableTraceProc *proc,
                 void *data) {
    return Qel_TraceVar2(interp, name, nullptr, flags | QEL_VAR_SPLIT_NAME, proc, data);
}

void Qel_UntraceVar2(Qel_Interp *interp, const char *name1, const char *name2, int flags,
                     Qel_VariableTraceProc *proc, void *data) {
    Interp *ip = QelAsInterp(interp);
    VarName name(name1, name2, flags);
    VarRecord *array;
    VarRecord *var = tracedRecord(ip, name, flags, &array);
    if (var == nullptr) return;
    int operations = flags & TRACE_OPERATIONS;
    for (TraceRecord **link = &var->traces; *link; link = &(*link)->next) {
        TraceRecord *trace = *link;
        if (trace->procedure != proc || trace->data != data || trace->operations != operations)
            continue;
        *link = trace->next;
        QelSetTraces(var, var->traces); // the flag follows when that was the last
        for (TraceWalk *walk = ip->traceWalks; walk; walk = walk->outer) {
            if (walk->next == trace) walk->next = trace->next;
        }
        retire(trace);
        break;
    }
    if (var->flags & VARIABLE_UNDEFINED) QelDiscardOrphan(ip, var, nullptr);
}

void Qel_UntraceVar(Qel_Interp *interp, const char *name, int flags,
                    Qel_VariableTraceProc *proc, void *data) {
    Qel_UntraceVar2(interp, name, nullptr, flags | QEL_VAR_SPLIT_NAME, proc, data);
}

void *Qel_VarTraceInfo2(Qel_Interp *interp, const char *name1, const char *name2, int flags,
                        Qel_VariableTraceProc *proc, void *prevData) {
    Interp *ip = QelAsInterp(interp);
    VarName name(name1, name2, flags);
    VarRecord *array;
    VarRecord *var = tracedRecord(ip, name, flags, &array);
    if (var == nullptr) return nullptr;
    TraceRecord *trace = var->traces;
    if (prevData) {
        while (trace && (trace->procedure != proc || trace->data != prevData))
            trace = trace->next;
        if (trace == nullptr) return nullptr;
        trace = trace->next;
    }
    for (; trace; trace = trace->next) {
        if (trace->procedure == proc) return trace->data;
    }
    return nullptr;
}

void *Qel_VarTraceInfo(Qel_Interp *interp, const char *name, int flags,
                       Qel_VariableTraceProc *proc, void *prevData) {
    return Qel_VarTraceInfo2(interp, name, nullptr, flags | QEL_VAR_SPLIT_NAME, proc, prevData);
}

} // extern "C"
