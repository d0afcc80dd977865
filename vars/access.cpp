// Reading, writing and unsetting variables. A variable holds a value: a read hands
// out the variable's own value, a write of a value holds it, and an append changes
// the value in place when no one else holds it, so appending stays linear. Without
// traces each access is one lookup (two for an element).
#include "core/core.h"
#include "core/list.h"
#include "vars/arraysearch.h"
#include "vars/trace.h"
#include "vars/var.h"
#include "vars/vars.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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

std::nullptr_t failure(Interp *ip, const VarName &name, int flags, const char *operation,
                       const char *reason) {
    if (flags & QEL_VAR_REPORT_ERRORS) QelReportVarError(ip, name, operation, reason);
    return nullptr;
}

// What a write stores: a value to hold, or text to make one of (or to append).
// A value given is held for the whole write, so traces cannot change it; its text
// and length are filled in from it. wordHolds counts the holds on it that belong
// to the write and its caller, not to any variable or list.
struct Piece {
    Value *value;
    const char *text;
    size_t length;
    int wordHolds;
};

Piece pieceOf(Value *value, int wordHolds) {
    return {value, QelValueText(value), QelValueLength(value), wordHolds};
}
Piece pieceOf(const char *text) {
    const char *bytes = text ? text : "";
    return {nullptr, bytes, std::strlen(bytes), 0};
}
Piece pieceOf(const char *bytes, size_t length) { return {nullptr, bytes, length, 0}; }

// True when text lies in the value's own storage, which an append may move.
bool isTextOf(const Value *value, const char *text) {
    auto at = reinterpret_cast<uintptr_t>(text), start = reinterpret_cast<uintptr_t>(value->text);
    return at >= start && at <= start + value->length;
}

// Adds the piece after an unshared value's text: as it is, or with
// QEL_VAR_LIST_ELEMENT as a list element (the text keeps its own spacing and
// gains a separator and the quoted element). False, with nothing changed, when
// the text would grow too long or past a limit.
bool appendPiece(Interp *ip, Value *value, const Piece &piece, int flags) {
    if (flags & QEL_VAR_LIST_ELEMENT) {
        Value *element = piece.value ? piece.value : QelNewValue(piece.text, piece.length);
        return QelAppendElementToValue(ip, value, element) == QEL_OK;
    }
    return QelAppendToValue(value, piece.text, piece.length);
}

// Stores the piece as the scalar's value, or with QEL_VAR_APPEND adds it after a
// defined value, in place when no one else holds that value. False, with the
// variable's text unchanged, when the value would grow too long.
[[gnu::always_inline]] inline bool storePiece(Interp *ip, VarRecord *var, const Piece &piece,
                                              int flags) {
    if (var->value) QelKeepResult(ip, var->value);
    if ((flags & QEL_VAR_APPEND) && !(var->flags & VARIABLE_UNDEFINED)) {
        // The variable's own value appended as text grows in place when no one but
        // the variable and the word holds it: `append x $x` copies nothing first.
        Value *own = var->value;
        bool onlyWord = piece.value == own && !(flags & QEL_VAR_LIST_ELEMENT) &&
                        own->refCount == 1 + piece.wordHolds;
        return appendPiece(ip, onlyWord ? own : QelUnshared(&var->value), piece, flags);
    }
    if (flags & QEL_VAR_LIST_ELEMENT) {
        Value *fresh = QelNewValue("", 0);
        if (!appendPiece(ip, fresh, piece, flags)) {
            QelDropIfUnheld(fresh);
            return false;
        }
        QelAssignValue(&var->value, fresh);
    } else if (piece.value) {
        QelAssignValue(&var->value, piece.value);
    } else if (Value *old = var->value; old && !QelIsShared(old) && old != QelEmptyValue() &&
                                        !isTextOf(old, piece.text)) {
        QelSetValueText(old, piece.text, piece.length); // reuses the value's storage
    } else {
        QelAssignValue(&var->value, QelNewValue(piece.text, piece.length));
    }
    return true;
}

// True when the value a write would leave, and the storage it would need, stay
// within the limits over the interpreter; checked before the store touches the
// record.
bool writeFits(const VarRecord *var, const Piece &piece, int flags) {
    bool appending = (flags & QEL_VAR_APPEND) && !(var->flags & VARIABLE_UNDEFINED);
    size_t kept = appending ? QelValueLength(var->value) : 0;
    // A value's text is scanned for its quoted size; other bytes, which need not end in
    // a NUL, are bounded by the worst case of four characters a byte.
    int elementFlags;
    size_t added = piece.length;
    if (flags & QEL_VAR_LIST_ELEMENT) {
        added = (piece.value ? QelElementRoomBytes(piece.text, piece.length, &elementFlags)
                             : 4 * piece.length + 2) + 1;
    }
    size_t needed = kept + added;
    if (needed > QEL_MAX_TEXT) return true; // the store refuses it as too long
    size_t storage = 0;
    if (appending) {
        if (QelIsShared(var->value) || needed >= var->value->capacity) storage = 2 * needed + 1;
    } else if (!piece.value || (flags & QEL_VAR_LIST_ELEMENT)) {
        storage = needed + 1;
    }
    return QelValueFits(needed, storage);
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

// The same for a name of `length` bytes: also false when it holds a NUL, which only
// the counted path takes.
bool isWholeName(const char *name, size_t length, int flags) {
    bool split = flags & QEL_VAR_SPLIT_NAME;
    for (size_t i = 0; i < length; i++) {
        if (name[i] == '\0' || (split && name[i] == '(')) return false;
    }
    return true;
}

Value *readVariable(Interp *ip, const VarName &name, int flags) {
    VarRecord *array;
    VarRecord *var = QelResolveVariable(ip, name, flags, "read", CREATE_ELEMENT_TO_READ, &array);
    if (var == nullptr) return nullptr;
    if (QelIsScalar(var) && !hasTraces(var, array)) return var->value;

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
        return pin.lost() ? nullptr : var->value;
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

// True, with the failure reported, when the record cannot take a value: an element
// of an array that is gone, or an array.
bool cannotHold(Interp *ip, const VarRecord *var, const VarName &name, int flags) {
    if (QelIsDangling(var)) {
        failure(ip, name, flags, "set", qelDanglingElement);
    } else if (var->flags & VARIABLE_IS_ARRAY) {
        failure(ip, name, flags, "set", qelIsArray);
    } else {
        return false;
    }
    return true;
}

// The part of a write after the record is found: read traces when appending, the
// store, write traces. Returns the value, the empty value when traces left no
// scalar, or null.
Value *writeRecord(Interp *ip, InterpPin &pin, VarRecord *var, VarRecord *array,
                   const VarName &name, Piece piece, int flags) {
    int traceFlags = flags & QEL_VAR_GLOBAL;
    if (qelLimitsActive && !writeFits(var, piece, flags)) {
        return failure(ip, name, flags, "set", "value size limit exceeded");
    }
    std::string saved;
    if ((flags & QEL_VAR_APPEND) && hasTraces(var, array)) {
        // Text may be some variable's, which the traces may change.
        if (!piece.value) {
            saved.assign(piece.text, piece.length);
            piece.text = saved.c_str();
        }
        pin.pin();
        const char *message = QelRunVarTraces(ip, array, var, name.part1, name.part2,
                                           traceFlags | QEL_TRACE_ON_READ);
        if (message) {
            QelReportVarError(ip, name, "read", message);
            return nullptr;
        }
        // The traces may have destroyed the array or made the variable one.
        if (cannotHold(ip, var, name, flags)) return nullptr;
    }

    if (!storePiece(ip, var, piece, flags)) return failure(ip, name, flags, "set", qelStringTooLong);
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
    return QelIsScalar(var) ? var->value : QelEmptyValue();
}

Value *writeVariable(Interp *ip, const VarName &name, const Piece &piece, int flags) {
    VarRecord *array;
    VarRecord *var = QelResolveVariable(ip, name, flags, "set", CREATE_VARIABLE | CREATE_ELEMENT,
                                     &array);
    if (var == nullptr || cannotHold(ip, var, name, flags)) return nullptr;

    InterpPin pin(ip);
    Value *result = writeRecord(ip, pin, var, array, name, piece, flags);
    if (var->flags & VARIABLE_UNDEFINED) QelDiscardOrphan(ip, var, array);
    return pin.lost() ? nullptr : result;
}

// The general read and write, kept out of line so that the fast paths of their
// callers need no stack frame for the names.
// The existing scalar element an element name stands for when neither it nor its
// array has traces, so that nothing runs and no search ends when it is accessed;
// else null.
VarRecord *plainElement(Interp *ip, const VarName &name, int flags) {
    if (!name.part2 || !name.valid) return nullptr;
    VarRecord *array = QelFindInFrame(ip, QelNameFrame(ip, flags), name.part1);
    if (!array) return nullptr;
    if (array->flags & VARIABLE_IS_LINK) array = array->target;
    if (!(array->flags & VARIABLE_IS_ARRAY) || array->traces) return nullptr;
    QelBytesKey key = name.elementKey();
    Qel_HashEntry *entry = QelFindHashEntry(&array->elements->elements, &key);
    if (!entry) return nullptr;
    VarRecord *element = QelVarOf(entry);
    return QelIsScalar(element) && !element->traces ? element : nullptr;
}

Value *readNamed(Interp *ip, const VarName &name, int flags) {
    if (VarRecord *element = plainElement(ip, name, flags)) return element->value;
    return readVariable(ip, name, flags);
}

[[gnu::noinline]] Value *readByName(Interp *ip, const char *name1, const char *name2,
                                    int flags) {
    VarName name(name1, name2, flags);
    return readNamed(ip, name, flags);
}

Value *writeNamed(Interp *ip, const VarName &name, const Piece &piece, int flags) {
    if (VarRecord *element = qelLimitsActive ? nullptr : plainElement(ip, name, flags)) {
        if (storePiece(ip, element, piece, flags)) return element->value;
    }
    return writeVariable(ip, name, piece, flags);
}

[[gnu::noinline]] Value *writeByName(Interp *ip, const char *name1, const char *name2,
                                     const Piece &piece, int flags) {
    VarName name(name1, name2, flags);
    return writeNamed(ip, name, piece, flags);
}

// The untraced scalar a whole name stands for in one lookup, or null when the
// access needs the general path.
inline VarRecord *plainScalar(Interp *ip, const char *name1, const char *name2, int flags) {
    if (!isWholeName(name1, name2, flags)) return nullptr;
    VarRecord *var = QelFindInFrame(ip, QelNameFrame(ip, flags), name1);
    if (!var) return nullptr;
    if (var->flags & VARIABLE_IS_LINK) var = var->target;
    return QelIsScalar(var) && var->traces == nullptr ? var : nullptr;
}

Value *writeValue(Interp *ip, const char *name1, const char *name2, const Piece &piece,
                  int flags) {
    // The common write, to an untraced variable by its whole name, in one lookup: a
    // scalar, a new record, or an undefined slot or link target; nothing is there
    // to run or refuse. While limits exist every write takes the checked path.
    if (!qelLimitsActive && isWholeName(name1, name2, flags)) {
        bool isNew;
        VarRecord *var = QelMakeInFrame(ip, QelNameFrame(ip, flags), name1, &isNew);
        if (var->flags & VARIABLE_IS_LINK) var = var->target;
        if (!var->traces && !(var->flags & VARIABLE_IS_ARRAY) && !QelIsDangling(var) &&
            storePiece(ip, var, piece, flags)) {
            var->flags &= ~VARIABLE_UNDEFINED;
            return var->value;
        }
        // Otherwise the full write runs the traces or reports the failure.
    }
    return writeByName(ip, name1, name2, piece, flags);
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
    var->value = nullptr;
    var->traces = nullptr;
    var->flags = VARIABLE_UNDEFINED |
                 (var->flags & (VARIABLE_TRACING | VARIABLE_IN_ARRAY | VARIABLE_SLOT));
    QelStopWalks(ip, var);
    if (dead.flags & VARIABLE_IS_ARRAY) dead.elements->array = &dead;

    if (hasTraces(&dead, array)) {
        dead.flags &= ~VARIABLE_TRACING;
        QelRunVarTraces(ip, array, &dead, name1, name2, flags);
        QelFreeTraces(ip, &dead);
    }
    if (dead.flags & VARIABLE_IS_ARRAY) QelDestroyArray(ip, name1, &dead, flags);
    QelDropValue(ip, &dead);
}

VarRecord *QelFindPlainScalar(Interp *ip, Value *name, int flags) {
    if (qelLimitsActive) return nullptr;
    const char *text = QelValueText(name);
    size_t length = QelValueLength(name);
    if (isWholeName(text, length, flags)) return plainScalar(ip, text, nullptr, flags & ~QEL_VAR_SPLIT_NAME);
    VarName parts(text, length, flags);
    return plainElement(ip, parts, flags);
}

Value *QelGetVarValue(Qel_Interp *interp, const char *name1, const char *name2, int flags) {
    Interp *ip = QelAsInterp(interp);
    if (VarRecord *var = plainScalar(ip, name1, name2, flags)) return var->value;
    return readByName(ip, name1, name2, flags);
}

namespace {

Value *writeHeldValue(Interp *ip, const char *name1, const char *name2, Value *value, int flags,
                      int callerHolds) {
    QelHoldValue(value); // the write holds it, so traces cannot change it meanwhile
    Value *result = writeValue(ip, name1, name2, pieceOf(value, 1 + callerHolds), flags);
    QelReleaseValueHold(value);
    return result;
}


Value *writeHeldNamed(Interp *ip, Value *name, Value *value, int flags, int callerHolds) {
    const char *text = QelValueText(name);
    size_t length = QelValueLength(name);
    // A whole name needs no second look for "(".
    if (isWholeName(text, length, flags))
        return writeHeldValue(ip, text, nullptr, value, flags & ~QEL_VAR_SPLIT_NAME, callerHolds);
    VarName parts(text, length, flags);
    QelHoldValue(value);
    Value *result = writeNamed(ip, parts, pieceOf(value, 1 + callerHolds), flags);
    QelReleaseValueHold(value);
    return result;
}

}  // namespace

Value *QelGetVarNamed(Qel_Interp *interp, Value *name, int flags) {
    Interp *ip = QelAsInterp(interp);
    const char *text = QelValueText(name);
    size_t length = QelValueLength(name);
    if (isWholeName(text, length, flags)) {
        if (VarRecord *var = plainScalar(ip, text, nullptr, flags & ~QEL_VAR_SPLIT_NAME)) return var->value;
        return readByName(ip, text, nullptr, flags & ~QEL_VAR_SPLIT_NAME);
    }
    VarName parts(text, length, flags);
    return readNamed(ip, parts, flags);
}

Value *QelGetElementValue(Qel_Interp *interp, const char *name1, const char *element,
                          size_t length, int flags) {
    VarName parts(name1, element, length);
    return readNamed(QelAsInterp(interp), parts, flags);
}

Value *QelSetVarNamed(Qel_Interp *interp, Value *name, Value *value, int flags) {
    return writeHeldNamed(QelAsInterp(interp), name, value, flags, 0);
}

Value *QelSetWordNamed(Qel_Interp *interp, Value *name, Value *word, int flags) {
    return writeHeldNamed(QelAsInterp(interp), name, word, flags, 1);
}

Value *QelSetElementValue(Qel_Interp *interp, const char *name1, const char *element,
                          size_t length, Value *value, int flags) {
    VarName parts(name1, element, length);
    QelHoldValue(value);
    Value *result = writeNamed(QelAsInterp(interp), parts, pieceOf(value, 1), flags);
    QelReleaseValueHold(value);
    return result;
}

int QelUnsetVarNamed(Qel_Interp *interp, Value *name, int flags) {
    VarName parts(QelValueText(name), QelValueLength(name), flags);
    return unsetVariable(QelAsInterp(interp), parts, flags);
}

Value *QelSetVarValue(Qel_Interp *interp, const char *name1, const char *name2, Value *value,
                      int flags) {
    return writeHeldValue(QelAsInterp(interp), name1, name2, value, flags, 0);
}

Value *QelSetVarWord(Qel_Interp *interp, const char *name, Value *word, int flags) {
    return writeHeldValue(QelAsInterp(interp), name, nullptr, word, flags, 1);
}

Value *QelSetVarBytes(Qel_Interp *interp, const char *name1, const char *name2,
                      const char *bytes, size_t length, int flags) {
    return writeValue(QelAsInterp(interp), name1, name2, pieceOf(bytes, length), flags);
}

extern "C" {

const char *Qel_GetVar2(Qel_Interp *interp, const char *name1, const char *name2, int flags) {
    Value *value = QelGetVarValue(interp, name1, name2, flags);
    return value ? QelValueText(value) : nullptr;
}

const char *Qel_GetVar(Qel_Interp *interp, const char *name, int flags) {
    return Qel_GetVar2(interp, name, nullptr, flags | QEL_VAR_SPLIT_NAME);
}

const char *Qel_SetVar2(Qel_Interp *interp, const char *name1, const char *name2,
                        const char *newValue, int flags) {
    Value *value = writeValue(QelAsInterp(interp), name1, name2, pieceOf(newValue), flags);
    return value ? QelValueText(value) : nullptr;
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
