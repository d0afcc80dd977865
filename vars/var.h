// The variable store's records and lookups, shared by the variable commands, the
// procedures and the linked variables. A variable, an array, an element and a link
// are all one VarRecord; frame tables and element tables map names to them.
#pragma once

#include "core/core.h"
#include "vars/frame.h"

#include <memory>

struct TraceRecord;
struct ElementSearch;
struct ElementTable;

// VarRecord flags.
enum : int {
    VARIABLE_IS_ARRAY = 0x1,  // elements is the element table
    VARIABLE_IS_LINK = 0x2,   // target is the record linked to
    VARIABLE_UNDEFINED = QEL_SLOT_UNDEFINED, // no value: the record only carries traces or links
    VARIABLE_TRACING = 0x10,  // its traces are running; accesses meanwhile call none
    VARIABLE_IN_ARRAY = 0x20, // an element: never becomes an array or a link
    VARIABLE_SLOT = 0x40,     // a frame's slot: lives and dies with the frame, has no entry
    VARIABLE_TRACED = 0x80,   // traces is not empty
};
static_assert(QEL_SLOT_READ_SLOW == (VARIABLE_IS_ARRAY | VARIABLE_IS_LINK | VARIABLE_UNDEFINED |
                                     VARIABLE_TRACING | VARIABLE_TRACED));
static_assert(QEL_SLOT_WRITE_SLOW ==
              (VARIABLE_IS_ARRAY | VARIABLE_IS_LINK | VARIABLE_TRACING | VARIABLE_TRACED));

// A variable, an array, an element or a link. VarHead's value is the value a scalar
// holds (null otherwise) and its flags are the VARIABLE_ bits.
struct VarRecord : VarHead {
    int holdCount; // links to it plus code working on it; never freed while > 0
    union {
        ElementTable *elements; // array
        VarRecord *target;      // link: never itself a link
    };
    Qel_HashEntry *entry;    // entry naming the record; null for a slot and once taken
                             // out of its table
    TraceRecord *traces;     // newest first; VARIABLE_TRACED tells it is not empty
};
static_assert(sizeof(VarRecord) == QEL_VAR_RECORD_SIZE);

// Sets the traces of a record, keeping VARIABLE_TRACED in step.
inline void QelSetTraces(VarRecord *var, TraceRecord *traces) {
    var->traces = traces;
    var->flags = traces ? (var->flags | VARIABLE_TRACED) : (var->flags & ~VARIABLE_TRACED);
}

// An array's elements. The back pointer lets an element that leaves the table end
// the searches of its array, whose cursors could otherwise hold its entry.
struct ElementTable {
    Qel_HashTable elements;  // element name -> element VarRecord; first member
    VarRecord *array;        // array owning the table; null while it is destroyed
    ElementSearch *searches; // searches in progress, newest first
};

// True for a record taken out of its table: nothing can name it again, so it may
// take no value, traces or elements, and its last link frees it.
inline bool QelIsDangling(const VarRecord *var) {
    return var->entry == nullptr && !(var->flags & VARIABLE_SLOT);
}

// True for a record holding a value (a scalar or an element).
inline bool QelIsScalar(const VarRecord *var) {
    return (var->flags & (VARIABLE_IS_ARRAY | VARIABLE_IS_LINK | VARIABLE_UNDEFINED)) == 0;
}

// Takes a variable's entry out of its table.
inline void QelDeleteVarEntry(Interp *ip, Qel_HashEntry *entry) {
    if (entry->table == &ip->globalVars) ip->globalVarsEpoch++;
    Qel_DeleteHashEntry(entry);
}

inline VarRecord *QelVarOf(Qel_HashEntry *entry) {
    return static_cast<VarRecord *>(entry->value);
}

// The names of one access. With QEL_VAR_SPLIT_NAME "a(b)" is split into "a" and "b"
// on a private copy, so the caller's text never changes; messages still show the
// name as the caller gave it. An element name is counted (a key of the element
// table) and may hold NULs when the name came counted; a variable or array name
// cannot: such a name is not `valid`.
class VarName {
public:
    VarName(const char *name1, const char *name2, int flags);
    // A name of `length` bytes, as a value holds it.
    VarName(const char *name, size_t length, int flags);
    // Array name1's element of `length2` bytes.
    VarName(const char *name1, const char *element, size_t length2)
        : part1(name1), part2(element), length2(length2), shown1(name1), shown2(element),
          shownLength1(kCString) {}
    VarName(const VarName &) = delete;
    VarName &operator=(const VarName &) = delete;

    const char *part1;  // variable or array name
    const char *part2;  // element name, or null
    size_t length2 = 0; // bytes of part2
    const char *shown1; // for messages: the whole name when it was split
    const char *shown2;
    size_t shownLength1; // bytes of shown1, or kCString (and of shown2 when given: length2)
    bool valid = true;   // false when a NUL stands outside an element name

    QelBytesKey elementKey() const { return {part2, length2}; }
    static constexpr size_t kCString = ~size_t(0); // shown1 is a C string

private:
    void split(const char *name, size_t length, const char *open);
    char inlineCopy[64];
    std::unique_ptr<char[]> heapCopy;
};

// Why a name that is not valid is refused.
extern const char qelNameHoldsNul[];

// Failure reasons.
extern const char qelNoSuchVar[];
extern const char qelIsArray[];
extern const char qelNeedArray[];
extern const char qelNoSuchElement[];
extern const char qelDanglingElement[];

// QelResolveVariable creation options.
enum : int {
    CREATE_VARIABLE = 0x1,
    CREATE_ELEMENT = 0x2,
    // A read: a missing element is created (undefined) only when the array has
    // traces that may supply it. Either way its searches end.
    CREATE_ELEMENT_TO_READ = 0x4,
};

// Finds (or creates) the record a name stands for, following a link. *arrayOut is
// the array when an element was asked for, else null. On failure reports "can't
// OPERATION ..." when flags has QEL_VAR_REPORT_ERRORS and returns null.
VarRecord *QelResolveVariable(Interp *ip, const VarName &name, int flags, const char *operation,
                           int create, VarRecord **arrayOut);

// Leaves "can't OPERATION \"NAME\": REASON" as the result.
void QelReportVarError(Interp *ip, const VarName &name, const char *operation,
                    const char *reason);

// The frame that names resolve in for these flags; null for the globals.
inline ProcFrame *QelNameFrame(Interp *ip, int flags) {
    return (flags & QEL_VAR_GLOBAL) ? nullptr : ip->varFrame;
}

// The slot of a frame with this name, or null.
inline VarRecord *QelFindSlot(ProcFrame *frame, const char *name) {
    int index = QelFindLocal(&frame->slots, name);
    return index < 0 ? nullptr : QelSlotRecord(frame, index);
}

// The record a name stands for in a frame (null: the globals), links not followed;
// null when there is none.
inline VarRecord *QelFindInFrame(Interp *ip, ProcFrame *frame, const char *name) {
    Qel_HashTable *table = &ip->globalVars;
    if (frame) {
        if (VarRecord *slot = QelFindSlot(frame, name)) return slot;
        table = frame->varTable;
        if (!table) return nullptr;
    }
    Qel_HashEntry *entry = QelFindHashEntry(table, name);
    return entry ? static_cast<VarRecord *>(entry->value) : nullptr;
}

// The same, made (undefined) when there is none; *isNew tells which.
VarRecord *QelMakeInFrame(Interp *ip, ProcFrame *frame, const char *name, bool *isNew);

// Calls visit(name, record) for every record of a frame (null: the globals): its
// slots, then the variables made by name.
template <typename Visit>
void QelEachVariable(Interp *ip, ProcFrame *frame, Visit visit) {
    Qel_HashTable *table = &ip->globalVars;
    if (frame) {
        for (int i = 0; i < frame->slots.count; i++)
            visit(frame->slots.names[i], QelSlotRecord(frame, i));
        table = frame->varTable;
        if (!table) return;
    }
    Qel_HashCursor cursor;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(table, &cursor); e; e = Qel_NextHashEntry(&cursor))
        visit(e->key.string, static_cast<VarRecord *>(e->value));
}

// The record a name a value holds (split as QEL_VAR_SPLIT_NAME in flags says; an
// element name may hold NULs) stands for when it
// is a scalar or an existing element without traces, its array untraced too, and
// no limits exist, so that an access may read and write its value directly; else
// null.
VarRecord *QelFindPlainScalar(Interp *ip, Value *name, int flags);

// A fresh record: undefined, no value, no traces.
VarRecord *QelAllocVariable();

// Frees a record from QelAllocVariable once nothing holds it.
void QelFreeVariable(VarRecord *var);

// A fresh record named by a new entry of a table.
VarRecord *QelNewRecordIn(Qel_HashEntry *entry, int extraFlags = 0);

// A result a host left pointing at a variable's text without holding its value
// gets a copy of its own before the variable changes or lets go of that value.
inline void QelKeepResult(Interp *ip, const Value *value) {
    if (value->text == ip->resultString && ip->resultValue != value)
        Qel_SetResult(ip, ip->resultString, QEL_RESULT_VOLATILE);
}

// Lets go of a scalar's value; the record keeps no value afterwards.
inline void QelDropValue(Interp *ip, VarRecord *var) {
    if (Value *value = var->value) {
        QelKeepResult(ip, value);
        var->value = nullptr;
        QelReleaseValueHold(value);
    }
}

// Frees each given record that is undefined, untraced and unheld, taking it out of
// its table first. (Records out of their tables are always undefined and untraced:
// writes and new traces are refused for them.)
void QelDiscardOrphan(Interp *ip, VarRecord *var, VarRecord *array);

// Drops one hold on a link's target and discards the target if that was the last.
void QelReleaseTarget(Interp *ip, VarRecord *target);

// Unsets a record: its value, elements and traces leave it (it is then undefined)
// and its unset traces, and those of `array`, run with `flags`.
void QelUnsetRecord(Interp *ip, VarRecord *array, VarRecord *var, const char *name1,
                 const char *name2, int flags);

// Ends every search of an array and destroys its elements (running their unset
// traces with `flags`); the array record is left undefined.
void QelDestroyArray(Interp *ip, const char *arrayName, VarRecord *array, int flags);

// Deletes the variables of a frame whose call has ended, running unset traces.
void QelDeleteFrameVars(Interp *ip, ProcFrame *frame);

// Makes localName (in the current frame, or the global table with QEL_VAR_GLOBAL) a
// link to otherName (unsplit) of `frame` (null: global).
int QelLinkVariable(Interp *ip, ProcFrame *frame, const VarName &otherName,
                    const char *localName, int flags);
