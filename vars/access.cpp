// Reading, writing and unsetting variables. Without traces each access is one
// lookup (two for an element) and a write allocates only when the value outgrows
// its buffer, which grows geometrically so that appending stays linear.
#include "core/core.h"
#include "vars/arraysearch.h"
#include "vars/trace.h"
#include "vars/var.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool hasTraces(const VarRecord *var, const VarRecord *array) {
    return var->traces || (array && array->traces);
}

// Keeps the interpreter alive while trace procedures run, since one of them may
// delete it; the access then fails instead of returning text that is going away.
class InterpPin {
public:
    explicit InterpPin(Interp *ip) : ip(ip) {}
    InterpPin(const InterpPin &) = delete;
    InterpPin &operator=(const InterpPin &) = delete;
    ~InterpPin() {
        if (pinned) Qel_Release(ip);
    }

    void pin() {
        if (pinned) return;
        pinned = true;
        deletedBefore = ip->stateFlags & QEL_INTERP_DELETED;
        Qel_Preserve(ip);
    }
    // True when a trace deleted the interpreter during this access.
    bool lost() const { return pinned && !deletedBefore && (ip->stateFlags & QEL_INTERP_DELETED); }

private:
    Interp *ip;
    bool pinned = false;
    bool deletedBefore = false;
};

const char *failure(Interp *ip, const VarName &name, int flags, const char *operation,
                    const char *reason) {
    if (flags & QEL_VAR_REPORT_ERRORS) QelReportVarError(ip, name, operation, reason);
    return nullptr;
}

// The size a value buffer grows to when `needed` bytes (NUL excluded, at most
// QEL_MAX_TEXT) do not fit: doubling stops where the largest text fits.
size_t grownSize(size_t bufferSize, size_t needed) {
    size_t size = std::min(2 * bufferSize, QEL_MAX_TEXT + 1);
    if (size <= needed) size = needed + 1;
    if (size <= 23) size = 24;
    return size;
}

// Stores newValue as the scalar's value, or adds it after the current value. The
// caller releases the old buffer left in *retired, if any, after the store: the new
// value may be text of the variable itself. False, with nothing changed, when the
// value would grow too long.
[[gnu::always_inline]] inline bool storeText(VarRecord *var, const char *newValue, int flags,
                                             char **retiredOut) {
    const char *piece = newValue ? newValue : "";
    size_t pieceLength = std::strlen(piece);
    int elementFlags = 0;
    size_t needed = static_cast<size_t>(var->textLength) +
                    ((flags & QEL_VAR_LIST_ELEMENT) ? QelElementRoom(piece, &elementFlags) + 1
                                                    : pieceLength);
    if (needed > QEL_MAX_TEXT) return false;
    char *old = var->bufferSize ? var->value.text : nullptr;
    auto at = reinterpret_cast<uintptr_t>(piece), start = reinterpret_cast<uintptr_t>(old);
    bool aliased = old && at >= start && at < start + var->bufferSize;
    char *retired = nullptr;
    if (old == nullptr && needed < sizeof var->inlineText) {
        var->value.text = var->inlineText;
        var->bufferSize = sizeof var->inlineText;
        var->inlineText[0] = '\0';
    } else if (needed >= static_cast<size_t>(var->bufferSize) || aliased) {
        size_t size = needed >= static_cast<size_t>(var->bufferSize)
                          ? grownSize(var->bufferSize, needed)
                          : var->bufferSize;
        char *text = static_cast<char *>(QelAlloc(size));
        if (old) std::memcpy(text, old, var->textLength);
        text[var->textLength] = '\0';
        retired = old;
        var->value.text = text;
        var->bufferSize = static_cast<int>(size);
    }
    char *end = var->value.text + var->textLength;
    if (flags & QEL_VAR_LIST_ELEMENT) {
        if (QelNeedSpace(var->value.text, end)) {
            *end++ = ' ';
            var->textLength++;
        }
        var->textLength += Qel_ConvertElement(piece, end, elementFlags);
    } else {
        std::memcpy(end, piece, pieceLength + 1);
        var->textLength = static_cast<int>(needed);
    }
    *retiredOut = retired;
    return true;
}

// True when the value a write would leave, and the buffer it would need, stay within
// the limits over the interpreter; checked before storeText touches the record.
bool writeFits(const VarRecord *var, const char *newValue, int flags) {
    size_t kept = (flags & QEL_VAR_APPEND) && !(var->flags & VARIABLE_UNDEFINED)
                      ? static_cast<size_t>(var->textLength)
                      : 0;
    int elementFlags;
    const char *piece = newValue ? newValue : "";
    size_t added = (flags & QEL_VAR_LIST_ELEMENT) ? QelElementRoom(piece, &elementFlags) + 1
                                                  : std::strlen(piece);
    size_t needed = kept + added;
    if (needed > QEL_MAX_TEXT) return true; // the store refuses it as too long
    size_t buffer = needed < static_cast<size_t>(var->bufferSize) ? 0 : 2 * needed + 1;
    return QelValueFits(needed, buffer);
}

// Disposes of a buffer storeText replaced: inline text stays with the record.
void releaseBuffer(Interp *ip, const VarRecord *var, char *buffer) {
    if (buffer == var->inlineText) {
        QelCopyResultOut(ip, var);
    } else if (buffer == ip->resultString) {
        ip->resultOwnership = QEL_RESULT_DYNAMIC;
    } else {
        QelFree(buffer);
    }
}

// True when a name needs no splitting: no element name, and no "(" to split at.
// Names are short: scanning in line beats a call into the C library.
bool isWholeName(const char *name1, const char *name2, int flags) {
    if (name2) return false;
    if (flags & QEL_VAR_SPLIT_NAME) {
        for (const char *p = name1; *p; p++) {
            if (*p == '(') return false;
        }
    }
    return true;
}

const char *readVariable(Interp *ip, const VarName &name, int flags) {
    VarRecord *array;
    VarRecord *var = QelResolveVariable(ip, name, flags, "read", CREATE_ELEMENT_TO_READ, &array);
    if (var == nullptr) return nullptr;
    if (QelIsScalar(var) && !hasTraces(var, array)) return var->value.text;

    InterpPin pin(ip);
    const char *message = nullptr;
    if (hasTraces(var, array)) {
        pin.pin();
        message = QelRunVarTraces(ip, array, var, name.part1, name.part2,
                               (flags & QEL_VAR_GLOBAL) | QEL_TRACE_ON_READ);
    }
    if (message) {
        QelReportVarError(ip, name, "read", message);
    } else if (QelIsScalar(var)) {
        return pin.lost() ? nullptr : var->value.text;
    } else if (flags & QEL_VAR_REPORT_ERRORS) {
        const char *reason = qelNoSuchVar;
        if ((var->flags & VARIABLE_UNDEFINED) && array && !(array->flags & VARIABLE_UNDEFINED)) {
            reason = qelNoSuchElement;
        } else if (var->flags & VARIABLE_IS_ARRAY) {
            reason = qelIsArray;
        }
        QelReportVarError(ip, name, "read", reason);
    }
    if (var->flags & VARIABLE_UNDEFINED) QelDiscardOrphan(ip, var, array);
    return nullptr;
}

// The part of a write after the record is found: read traces when appending, the
// store, write traces. Returns the value, "" when traces left no scalar, or null.
const char *writeRecord(Interp *ip, InterpPin &pin, VarRecord *var, VarRecord *array,
                        const VarName &name, const char *newValue, int flags) {
    int traceFlags = flags & QEL_VAR_GLOBAL;
    if (qelLimitsActive && !writeFits(var, newValue, flags)) {
        return failure(ip, name, flags, "set", "value size limit exceeded");
    }
    int keptLength = var->textLength;
    if (!(flags & QEL_VAR_APPEND) || (var->flags & VARIABLE_UNDEFINED)) var->textLength = 0;
    std::string saved;
    if ((flags & QEL_VAR_APPEND) && hasTraces(var, array)) {
        // The new value may be some variable's text, which the traces may change.
        if (newValue) newValue = saved.assign(newValue).c_str();
        pin.pin();
        const char *message = QelRunVarTraces(ip, array, var, name.part1, name.part2,
                                           traceFlags | QEL_TRACE_ON_READ);
        if (message) {
            QelReportVarError(ip, name, "read", message);
            return nullptr;
        }
        // The traces may have destroyed the array or made the variable one.
        if (var->entry == nullptr) return failure(ip, name, flags, "set", qelDanglingElement);
        if (var->flags & VARIABLE_IS_ARRAY) return failure(ip, name, flags, "set", qelIsArray);
    }

    char *retired;
    if (!storeText(var, newValue, flags, &retired)) {
        var->textLength = keptLength;
        return failure(ip, name, flags, "set", qelStringTooLong);
    }
    if (retired) releaseBuffer(ip, var, retired);
    var->flags &= ~VARIABLE_UNDEFINED;

    if (hasTraces(var, array)) {
        pin.pin();
        const char *message = QelRunVarTraces(ip, array, var, name.part1, name.part2,
                                           traceFlags | QEL_TRACE_ON_WRITE);
        if (message) {
            QelReportVarError(ip, name, "set", message);
            return nullptr;
        }
    }
    return QelIsScalar(var) ? var->value.text : "";
}

const char *writeVariable(Interp *ip, const VarName &name, const char *newValue, int flags) {
    VarRecord *array;
    VarRecord *var = QelResolveVariable(ip, name, flags, "set", CREATE_VARIABLE | CREATE_ELEMENT,
                                     &array);
    if (var == nullptr) return nullptr;
    if (var->entry == nullptr) return failure(ip, name, flags, "set", qelDanglingElement);
    if (var->flags & VARIABLE_IS_ARRAY) return failure(ip, name, flags, "set", qelIsArray);

    InterpPin pin(ip);
    const char *result = writeRecord(ip, pin, var, array, name, newValue, flags);
    if (var->flags & VARIABLE_UNDEFINED) QelDiscardOrphan(ip, var, array);
    return pin.lost() ? nullptr : result;
}

// The general read and write, kept out of line so that the fast paths of their
// callers need no stack frame for the names.
[[gnu::noinline]] const char *readByName(Interp *ip, const char *name1, const char *name2,
                                         int flags) {
    VarName name(name1, name2, flags);
    return readVariable(ip, name, flags);
}

[[gnu::noinline]] const char *writeByName(Interp *ip, const char *name1, const char *name2,
                                          const char *newValue, int flags) {
    VarName name(name1, name2, flags);
    return writeVariable(ip, name, newValue, flags);
}

int unsetVariable(Interp *ip, const VarName &name, int flags) {
    VarRecord *array;
    VarRecord *var = QelResolveVariable(ip, name, flags, "unset", 0, &array);
    if (var == nullptr) return QEL_ERROR;
    int code = (var->flags & VARIABLE_UNDEFINED) ? QEL_ERROR : QEL_OK;
    if (array) QelDropSearches(array);

    InterpPin pin(ip);
    if (hasTraces(var, array) || (var->flags & VARIABLE_IS_ARRAY)) pin.pin();
    // Held throughout: the traces, and the element traces run while an array is
    // destroyed, may reach the record by name and would otherwise discard it.
    var->holdCount++;
    QelUnsetRecord(ip, array, var, name.part1, name.part2,
                (flags & QEL_VAR_GLOBAL) | QEL_TRACE_ON_UNSET);
    var->holdCount--;

    if (code == QEL_ERROR && (flags & QEL_VAR_REPORT_ERRORS))
        QelReportVarError(ip, name, "unset", array ? qelNoSuchElement : qelNoSuchVar);
    QelDiscardOrphan(ip, var, array);
    return code;
}

} // namespace

void QelUnsetRecord(Interp *ip, VarRecord *array, VarRecord *var, const char *name1,
                 const char *name2, int flags) {
    // The old contents move to `dead`, so that during the traces the variable reads
    // as undefined and may be set again, and whatever they do to it the old value,
    // elements and traces are still freed exactly once.
    VarRecord dead = *var;
    if (QelHasInlineText(var)) {
        // The copy keeps its own text: traces may store into the record's again.
        QelCopyResultOut(ip, var);
        dead.value.text = dead.inlineText;
    }
    var->textLength = 0;
    var->bufferSize = 0;
    var->value.text = nullptr;
    var->traces = nullptr;
    var->searches = nullptr;
    var->flags = VARIABLE_UNDEFINED | (var->flags & (VARIABLE_TRACING | VARIABLE_IN_ARRAY));
    QelStopWalks(ip, var);
    if (dead.flags & VARIABLE_IS_ARRAY) dead.value.elements->array = &dead;

    if (hasTraces(&dead, array)) {
        dead.flags &= ~VARIABLE_TRACING;
        QelRunVarTraces(ip, array, &dead, name1, name2, flags);
        QelFreeTraces(ip, &dead);
    }
    if (dead.flags & VARIABLE_IS_ARRAY) QelDestroyArray(ip, name1, &dead, flags);
    QelReleaseValue(ip, &dead);
}

extern "C" {

const char *Qel_GetVar2(Qel_Interp *interp, const char *name1, const char *name2, int flags) {
    // The common read, an untraced scalar by its whole name, in one lookup.
    if (isWholeName(name1, name2, flags)) {
        Qel_HashTable *table = QelVarTable(QelAsInterp(interp), flags);
        if (Qel_HashEntry *entry = QelFindHashEntry(table, name1)) {
            VarRecord *var = QelVarOf(entry);
            if (var->flags & VARIABLE_IS_LINK) var = var->value.target;
            if (QelIsScalar(var) && var->traces == nullptr) return var->value.text;
        }
    }
    return readByName(QelAsInterp(interp), name1, name2, flags);
}

const char *Qel_GetVar(Qel_Interp *interp, const char *name, int flags) {
    return Qel_GetVar2(interp, name, nullptr, flags | QEL_VAR_SPLIT_NAME);
}

const char *Qel_SetVar2(Qel_Interp *interp, const char *name1, const char *name2,
                        const char *newValue, int flags) {
    // The common write, to an untraced scalar or a new variable by its whole name, in
    // one lookup. A new record has no traces yet and is stored without checks.
    // While limits exist every write takes the checked path.
    if (!qelLimitsActive && isWholeName(name1, name2, flags)) {
        Interp *ip = QelAsInterp(interp);
        int isNew;
        Qel_HashEntry *entry = QelCreateHashEntry(QelVarTable(ip, flags), name1, &isNew);
        VarRecord *var = isNew ? QelNewRecordIn(entry) : QelVarOf(entry);
        if (var->flags & VARIABLE_IS_LINK) var = var->value.target;
        if (isNew || (QelIsScalar(var) && var->traces == nullptr)) {
            int keptLength = var->textLength;
            if (!(flags & QEL_VAR_APPEND)) var->textLength = 0;
            char *retired;
            if (storeText(var, newValue, flags, &retired)) {
                if (retired) releaseBuffer(ip, var, retired);
                var->flags &= ~VARIABLE_UNDEFINED;
                return var->value.text;
            }
            var->textLength = keptLength; // the full write reports the failure
        }
    }
    return writeByName(QelAsInterp(interp), name1, name2, newValue, flags);
}

const char *Qel_SetVar(Qel_Interp *interp, const char *name, const char *newValue, int flags) {
    return Qel_SetVar2(interp, name, nullptr, newValue, flags | QEL_VAR_SPLIT_NAME);
}

int Qel_UnsetVar2(Qel_Interp *interp, const char *name1, const char *name2, int flags) {
    VarName name(name1, name2, flags);
    return unsetVariable(QelAsInterp(interp), name, flags);
}

int Qel_UnsetVar(Qel_Interp *interp, const char *name, int flags) {
    return Qel_UnsetVar2(interp, name, nullptr, flags | QEL_VAR_SPLIT_NAME);
}

} // extern "C"
