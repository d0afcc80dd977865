// Linked variables: a global script variable that mirrors a host variable. Reads
// show the host's current value; writes are converted and stored into the host
// variable, or refused with the variable restored from the host.
#include "core/core.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Ties host memory to a global script variable through a trace whose data is a heap record of the
// link. Qel_LinkVar sets the variable and places the trace, which then refreshes the variable on
// reads, converts writes into host memory and recreates the variable after an unset. Unlinking and
// updating find the record by asking for the trace's data. Unlinking deletes the record, as does
// the trace when the interpreter goes.
enum : int {
    LINK_READ_ONLY = 0x1, // writes from scripts are refused
    LINK_UPDATING = 0x2,  // a host-driven update is in progress
};

struct LinkedVarRecord {
    Qel_Interp *interp;
    std::string name;
    void *address;
    int type;
    union {
        int integer;
        double real;
    } lastValue;
    int flags;
};

// Qel_UntraceVar removes a trace only if its operations match those it was placed with, so
// placing, restoring and removing must share this mask.
constexpr int kLinkTraces = QEL_VAR_GLOBAL | QEL_TRACE_ON_READ | QEL_TRACE_ON_WRITE |
                            QEL_TRACE_ON_UNSET;

// The host value as text; remembers it as the last value seen.
const char *formatValue(LinkedVarRecord *link, char *buffer) {
    switch (link->type) {
    case QEL_LINKED_INTEGER:
        link->lastValue.integer = *static_cast<int *>(link->address);
        std::snprintf(buffer, 32, "%d", link->lastValue.integer);
        return buffer;
    case QEL_LINKED_REAL:
        link->lastValue.real = *static_cast<double *>(link->address);
        Qel_PrintDouble(link->interp, link->lastValue.real, buffer);
        return buffer;
    case QEL_LINKED_BOOLEAN:
        link->lastValue.integer = *static_cast<int *>(link->address);
        return link->lastValue.integer ? "1" : "0";
    case QEL_LINKED_STRING: {
        const char *text = *static_cast<char **>(link->address);
        return text ? text : "NULL";
    }
    default:
        return "??";
    }
}

const char *setFromHost(LinkedVarRecord *link) {
    char buffer[32];
    return Qel_SetVar(link->interp, link->name.c_str(), formatValue(link, buffer), QEL_VAR_GLOBAL);
}

// Strings always count as changed, as no last value is kept for them. After a script writes 9, the
// host and the last value are both 9, so a read leaves the script's own spelling alone; once the
// host stores 7, the next read sets "7".
bool hostChanged(const LinkedVarRecord *link) {
    switch (link->type) {
    case QEL_LINKED_INTEGER:
    case QEL_LINKED_BOOLEAN:
        return *static_cast<int *>(link->address) != link->lastValue.integer;
    case QEL_LINKED_REAL:
        return *static_cast<double *>(link->address) != link->lastValue.real;
    default:
        return true;
    }
}

const char *LinkedVarTraceProc(void *data, Qel_Interp *interp, const char *, const char *,
                               int flags);

// Stores a script's new value into the host variable; returns a message on refusal.
const char *storeToHost(LinkedVarRecord *link, const char *value) {
    Qel_Interp *interp = link->interp;
    switch (link->type) {
    case QEL_LINKED_INTEGER: {
        int number;
        if (Qel_GetInt(interp, value, &number) != QEL_OK) return "variable must have integer value";
        *static_cast<int *>(link->address) = link->lastValue.integer = number;
        return nullptr;
    }
    case QEL_LINKED_REAL: {
        double number;
        if (Qel_GetDouble(interp, value, &number) != QEL_OK) return "variable must have real value";
        *static_cast<double *>(link->address) = link->lastValue.real = number;
        return nullptr;
    }
    case QEL_LINKED_BOOLEAN: {
        int truth;
        if (Qel_GetBoolean(interp, value, &truth) != QEL_OK) return "variable must have boolean value";
        *static_cast<int *>(link->address) = link->lastValue.integer = truth;
        return nullptr;
    }
    case QEL_LINKED_STRING: {
        char **host = static_cast<char **>(link->address);
        // The host's pointer must hold memory that QelFree accepts: each script write releases the
        // old text and leaves a QelAlloc copy, so the host must not keep the old pointer.
        QelFree(*host);
        size_t length = std::strlen(value);
        *host = static_cast<char *>(QelAlloc(length + 1));
        std::memcpy(*host, value, length + 1);
        return nullptr;
    }
    default:
        return "internal error: bad linked variable type";
    }
}

const char *LinkedVarTraceProc(void *data, Qel_Interp *interp, const char *, const char *,
                               int flags) {
    auto *link = static_cast<LinkedVarRecord *>(data);
    if (flags & QEL_TRACE_ON_UNSET) {
        // Tested first because the variable-gone flag is set here too, and nothing should be
        // restored in an interpreter that is going away.
        if (flags & QEL_TRACE_INTERP_GONE) {
            delete link;
        } else if (flags & QEL_TRACE_VAR_GONE) {
            // A linked variable cannot be unset: it comes back at once.
            setFromHost(link);
            // The old trace went with the variable, so the same record is attached again.
            Qel_TraceVar(interp, link->name.c_str(), kLinkTraces, LinkedVarTraceProc, link);
        }
        return nullptr;
    }
    // The value being written came from the host, so it needs no storing back, and a read-only
    // link would refuse it.
    if (link->flags & LINK_UPDATING) return nullptr;
    if (flags & QEL_TRACE_ON_READ) {
        if (link->type < QEL_LINKED_INTEGER || link->type > QEL_LINKED_STRING) {
            return "internal error: bad linked variable type";
        }
        if (hostChanged(link)) setFromHost(link);
        return nullptr;
    }
    if (link->flags & LINK_READ_ONLY) {
        setFromHost(link);
        return "linked variable is read-only";
    }
    const char *value = Qel_GetVar(interp, link->name.c_str(), QEL_VAR_GLOBAL);
    if (!value) return "internal error: linked variable couldn't be read";
    std::string copy = value;
    // A failed conversion may leave its own message in the result, so the earlier result is set
    // aside and put back afterwards.
    Qel_DString saved;
    Qel_DStringInit(&saved);
    Qel_DStringGetResult(interp, &saved);
    const char *refusal = storeToHost(link, copy.c_str());
    Qel_DStringResult(interp, &saved);
    if (refusal) setFromHost(link);
    return refusal;
}

LinkedVarRecord *findLink(Qel_Interp *interp, const char *name) {
    return static_cast<LinkedVarRecord *>(
        Qel_VarTraceInfo(interp, name, QEL_VAR_GLOBAL, LinkedVarTraceProc, nullptr));
}

}  // namespace

// The address is kept for later reads and writes, so the host variable must outlive the link.
int Qel_LinkVar(Qel_Interp *interp, const char *name, void *address, int type) {
    auto *link = new LinkedVarRecord{interp, name, address, type & ~QEL_LINKED_READ_ONLY, {0},
                                     (type & QEL_LINKED_READ_ONLY) ? LINK_READ_ONLY : 0};
    char buffer[32];
    // The first value is set before the trace exists; otherwise a read-only link would refuse its
    // own initial write.
    if (!Qel_SetVar(interp, name, formatValue(link, buffer), QEL_VAR_GLOBAL | QEL_VAR_REPORT_ERRORS)) {
        delete link;
        return QEL_ERROR;
    }
    int code = Qel_TraceVar(interp, name, kLinkTraces, LinkedVarTraceProc, link);
    if (code != QEL_OK) delete link;
    return code;
}

void Qel_UnlinkVar(Qel_Interp *interp, const char *name) {
    LinkedVarRecord *link = findLink(interp, name);
    if (!link) return;
    // The trace points at the record, so it must come off before the record is deleted.
    Qel_UntraceVar(interp, name, kLinkTraces, LinkedVarTraceProc, link);
    delete link;
}

void Qel_UpdateLinkedVar(Qel_Interp *interp, const char *name) {
    LinkedVarRecord *link = findLink(interp, name);
    if (!link) return;
    // Remembers an outer update in progress, so that a nested call leaves the flag set for it.
    int saved = link->flags & LINK_UPDATING;
    link->flags |= LINK_UPDATING;
    setFromHost(link);
    link->flags = (link->flags & ~LINK_UPDATING) | saved;
}
