// Variable records and name resolution: splitting "array(element)" names, finding
// or creating the record a name stands for, the failure messages, and freeing
// records nobody needs any more.
#include "vars/var.h"

#include "core/core.h"
#include "core/usage.h"
#include "vars/arraysearch.h"

#include <cstring>
#include <string>

// Turns a name into the VarRecord it stands for, and disposes of records that no longer carry
// anything. A VarName holds the split name; QelResolveVariable looks part1 up in a frame or the
// globals, follows a link, then looks part2 up in the array's element table, creating records
// where `create` allows. Records made on the way start undefined, and QelDiscardOrphan takes them
// away again when they got no value, trace or hold. Changes to an element table end the searches
// of its array first or at once, since their cursors point into it.
const char qelNoSuchVar[] = "no such variable";
const char qelIsArray[] = "variable is array";
const char qelNeedArray[] = "variable isn't array";
const char qelNoSuchElement[] = "no such element in array";
const char qelDanglingElement[] = "upvar refers to element in deleted array";

const char qelNameHoldsNul[] = "variable name holds a NUL byte";

VarName::VarName(const char *name1, const char *name2, int flags)
    : part1(name1), part2(name2), shown1(name1), shown2(name2), shownLength1(kCString) {
    if (name2) length2 = std::strlen(name2);
    if (!(flags & QEL_VAR_SPLIT_NAME)) return;
    // When splitting is asked for, a given name2 is ignored: the element can only come from name1.
    part2 = shown2 = nullptr;
    length2 = 0;
    if (const char *open = std::strchr(name1, '(')) split(name1, std::strlen(name1), open);
}

VarName::VarName(const char *name, size_t length, int flags)
    : part1(name), part2(nullptr), shown1(name), shown2(nullptr), shownLength1(length) {
    if (flags & QEL_VAR_SPLIT_NAME) {
        if (auto *open = static_cast<const char *>(std::memchr(name, '(', length))) split(name, length, open);
    }
    // After a split the "(" has become a NUL, so part1 must end exactly there. In "a(b)" both
    // sides are 1; with a NUL after the "a" of "ax(b)" they would be 1 and 3, and the name is
    // refused. NULs after the "(" pass, while an unsplit name may hold none.
    valid = part2 ? std::strlen(part1) == size_t(part2 - 1 - part1)
                  : std::memchr(name, '\0', length) == nullptr;
}

// "a(b)" becomes "a" and "b": the first "(", at `open`, opens the element name when
// the name ends in ")".
void VarName::split(const char *name, size_t length, const char *open) {
    // Callers have found a "(", so length is at least 1 here.
    if (name[length - 1] != ')') return;
    char *copy = inlineCopy;
    // The copy needs length + 1 bytes, so 63 is the longest name that fits inline.
    if (length >= sizeof inlineCopy) {
        heapCopy.reset(new char[length + 1]);
        copy = heapCopy.get();
    }
    std::memcpy(copy, name, length + 1);
    copy[open - name] = '\0';
    copy[length - 1] = '\0';
    part1 = copy;
    part2 = copy + (open - name) + 1;
    // Takes off the array name and both parentheses: "a(b)" gives 4 - 1 - 2 = 1, and "a()" gives
    // 0, an empty element name that is still not null.
    length2 = length - size_t(open - name) - 2;
}

VarRecord *QelAllocVariable() {
    auto *var = static_cast<VarRecord *>(QelAlloc(sizeof(VarRecord)));
    std::memset(var, 0, sizeof *var);
    var->flags = VARIABLE_UNDEFINED;
    return var;
}

// Frees the memory only; value, traces and table entry must have left the record before.
void QelFreeVariable(VarRecord *var) { QelFree(var); }

namespace {

// A name's bytes for a message, each NUL shown so that nothing is cut.
void appendShown(std::string &message, const char *bytes, size_t length) {
    QelAppendShown(message, bytes, length == VarName::kCString ? std::strlen(bytes) : length);
}

} // namespace

void QelReportVarError(Interp *ip, const VarName &name, const char *operation,
                    const char *reason) {
    // Built apart first: a trace's message may live in the result being reset.
    std::string message = "can't ";
    message += operation;
    message += " \"";
    appendShown(message, name.shown1, name.shownLength1);
    // A split name has no shown2, as shown1 still holds its parentheses.
    if (name.shown2) {
        message += '(';
        appendShown(message, name.shown2, name.length2);
        message += ')';
    }
    message += "\": ";
    message += reason;
    Qel_ResetResult(ip);
    Qel_AppendResult(ip, message.c_str(), nullptr);
}

namespace {

// Turns an undefined record into an empty array.
void makeArray(VarRecord *var) {
    auto *table = static_cast<ElementTable *>(QelAlloc(sizeof(ElementTable)));
    // Keys are counted bytes, so element names may hold NULs.
    Qel_InitHashTable(&table->elements, QEL_KEYS_BYTES);
    table->array = var;
    table->searches = nullptr;
    var->elements = table;
    // Clears VARIABLE_UNDEFINED but keeps the trace bits, because the record's traces stay on it.
    var->flags = VARIABLE_IS_ARRAY |
                 (var->flags & (VARIABLE_TRACING | VARIABLE_TRACED | VARIABLE_SLOT));
}

} // namespace

VarRecord *QelNewRecordIn(Qel_HashEntry *entry, int extraFlags) {
    VarRecord *var = QelAllocVariable();
    var->flags |= extraFlags;
    var->entry = entry;
    entry->value = var;
    return var;
}

VarRecord *QelMakeInFrame(Interp *ip, ProcFrame *frame, const char *name, bool *isNew) {
    Qel_HashTable *table = &ip->globalVars;
    if (frame) {
        // Slots come before the table, and a slot counts as found even while undefined.
        if (VarRecord *slot = QelFindSlot(frame, name)) {
            *isNew = false;
            return slot;
        }
        if (!frame->varTable) {
            frame->varTable = static_cast<Qel_HashTable *>(QelAlloc(sizeof(Qel_HashTable)));
            Qel_InitHashTable(frame->varTable, QEL_KEYS_STRING);
        }
        table = frame->varTable;
    }
    int created;
    Qel_HashEntry *entry = QelCreateHashEntry(table, name, &created);
    *isNew = created;
    return created ? QelNewRecordIn(entry) : QelVarOf(entry);
}

VarRecord *QelResolveVariable(Interp *ip, const VarName &name, int flags, const char *operation,
                           int create, VarRecord **arrayOut) {
    *arrayOut = nullptr;
    auto fail = [&](const char *reason) -> VarRecord * {
        if (flags & QEL_VAR_REPORT_ERRORS) QelReportVarError(ip, name, operation, reason);
        return nullptr;
    };
    if (!name.valid) return fail(qelNameHoldsNul);

    ProcFrame *frame = QelNameFrame(ip, flags);
    VarRecord *var;
    if (create & CREATE_VARIABLE) {
        bool isNew;
        var = QelMakeInFrame(ip, frame, name.part1, &isNew);
    } else {
        var = QelFindInFrame(ip, frame, name.part1);
        if (var == nullptr) return fail(qelNoSuchVar);
    }
    // One step is enough, since a link's target is never itself a link.
    if (var->flags & VARIABLE_IS_LINK) var = var->target;
    if (name.part2 == nullptr) return var;

    if (var->flags & VARIABLE_UNDEFINED) {
        // An undefined record that only carries traces or links is reported as if it did not
        // exist.
        if (!(create & CREATE_VARIABLE)) return fail(qelNoSuchVar);
        // An element (reached through a link) cannot hold elements, and a record out
        // of its table must stay empty so that its last link can free it.
        if (var->flags & VARIABLE_IN_ARRAY) return fail(qelNeedArray);
        if (QelIsDangling(var)) return fail(qelDanglingElement);
        makeArray(var);
    } else if (!(var->flags & VARIABLE_IS_ARRAY)) {
        return fail(qelNeedArray);
    }
    *arrayOut = var;

    // From here on *arrayOut is set even if the element lookup fails.
    Qel_HashTable *elements = &var->elements->elements;
    QelBytesKey key = name.elementKey();
    if ((create & CREATE_ELEMENT_TO_READ) && var->traces == nullptr) {
        Qel_HashEntry *entry = QelFindHashEntry(elements, &key);
        if (entry) return QelVarOf(entry);
        QelDropSearches(var); // as creating and discarding the element would
        return fail(qelNoSuchElement);
    }
    if (create & (CREATE_ELEMENT | CREATE_ELEMENT_TO_READ)) {
        int isNew;
        Qel_HashEntry *entry = QelCreateHashEntry(elements, &key, &isNew);
        if (!isNew) return QelVarOf(entry);
        QelDropSearches(var);
        return QelNewRecordIn(entry, VARIABLE_IN_ARRAY);
    }
    // A plain lookup changes nothing in the table, so searches go on.
    Qel_HashEntry *entry = QelFindHashEntry(elements, &key);
    if (entry == nullptr) return fail(qelNoSuchElement);
    return QelVarOf(entry);
}

namespace {

void discardOne(Interp *ip, VarRecord *var) {
    if (!(var->flags & VARIABLE_UNDEFINED) || var->holdCount > 0 || var->traces) return;
    if (var->flags & VARIABLE_SLOT) return; // stays in its frame, undefined
    if (Qel_HashEntry *entry = var->entry) {
        // Searches hold cursors over the element table, which must not keep this entry.
        if (var->flags & VARIABLE_IN_ARRAY) {
            // The cast works because the hash table is the first member of ElementTable.
            VarRecord *array = reinterpret_cast<ElementTable *>(entry->table)->array;
            if (array) QelDropSearches(array);
        }
        QelDeleteVarEntry(ip, entry);
    }
    QelFreeVariable(var);
}

} // namespace

void QelDiscardOrphan(Interp *ip, VarRecord *var, VarRecord *array) {
    if (var) discardOne(ip, var);
    // An array is not undefined even when its last element has just gone, so it stays, empty.
    if (array) discardOne(ip, array);
}

void QelReleaseTarget(Interp *ip, VarRecord *target) {
    // The count must drop first, as discardOne leaves held records alone. The target may be gone
    // after this call.
    target->holdCount--;
    QelDiscardOrphan(ip, target, nullptr);
}
