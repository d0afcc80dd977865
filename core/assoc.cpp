// Associations: named per-interpreter data that other modules keep in an
// interpreter, each with a hook that runs when the interpreter is destroyed.
#include "core/interp.h"

#include <cstdio>

namespace {

int assocKeyCounter = 0; // numbers the keys of Qel_CallWhenDeleted, process-wide

// Makes the table on first use. Only Qel_SetAssocData comes through here; the other functions test
// the pointer themselves, so a lookup or a removal never creates a table.
Qel_HashTable *table(Interp *ip) {
    if (!ip->associations) {
        ip->associations = new Qel_HashTable;
        Qel_InitHashTable(ip->associations, QEL_KEYS_STRING);
    }
    return ip->associations;
}

}  // namespace

// A name already present keeps its record: hook and data are overwritten, and the old hook is not
// run.
void Qel_SetAssocData(Qel_Interp *interp, const char *name, Qel_InterpDeleteProc *hook,
                      void *data) {
    int isNew;
    Qel_HashEntry *entry = Qel_CreateHashEntry(table(QelAsInterp(interp)), name, &isNew);
    if (isNew) entry->value = new AssociationRecord{};
    auto *record = static_cast<AssociationRecord *>(entry->value);
    record->deleteHook = hook;
    record->hookData = data;
}

// A null result means either no such name or null data; *hookOut is written only when the name is
// found.
void *Qel_GetAssocData(Qel_Interp *interp, const char *name, Qel_InterpDeleteProc **hookOut) {
    Interp *ip = QelAsInterp(interp);
    if (!ip->associations) return nullptr;
    Qel_HashEntry *entry = Qel_FindHashEntry(ip->associations, name);
    if (!entry) return nullptr;
    auto *record = static_cast<AssociationRecord *>(entry->value);
    if (hookOut) *hookOut = record->deleteHook;
    return record->hookData;
}

void Qel_DeleteAssocData(Qel_Interp *interp, const char *name) {
    Interp *ip = QelAsInterp(interp);
    if (!ip->associations) return;
    Qel_HashEntry *entry = Qel_FindHashEntry(ip->associations, name);
    if (!entry) return;
    auto *record = static_cast<AssociationRecord *>(entry->value);
    Qel_DeleteHashEntry(entry); // first, so the hook cannot reach the record again
    if (record->deleteHook) record->deleteHook(record->hookData, interp);
    // Freed only after the hook returns, since the call reads its arguments from the record.
    delete record;
}

void Qel_CallWhenDeleted(Qel_Interp *interp, Qel_InterpDeleteProc *proc, void *data) {
    // The longest key fits: 16 characters of text, at most 11 for an int, and the terminating NUL
    // make 28.
    char key[40];
    std::snprintf(key, sizeof key, "Assoc Data Key #%d", assocKeyCounter++);
    Qel_SetAssocData(interp, key, proc, data);
}

// The caller never learns the generated key, so this searches by proc and data. One matching entry
// goes, without its hook running; a pair registered twice needs two calls.
void Qel_DontCallWhenDeleted(Qel_Interp *interp, Qel_InterpDeleteProc *proc, void *data) {
    Interp *ip = QelAsInterp(interp);
    if (!ip->associations) return;
    Qel_HashCursor cursor;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(ip->associations, &cursor); e;
         e = Qel_NextHashEntry(&cursor)) {
        auto *record = static_cast<AssociationRecord *>(e->value);
        if (record->deleteHook == proc && record->hookData == data) {
            delete record;
            Qel_DeleteHashEntry(e);
            // Leaving at once keeps the cursor from stepping on from the deleted entry.
            return;
        }
    }
}
