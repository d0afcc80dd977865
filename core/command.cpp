// The command table: creating, deleting and inspecting commands, and command
// traces. "zverror" is an old second name of "bgerror" and always maps to it.
#include "core/interp.h"

#include <cstring>

namespace {

// Maps names to CommandRecords in the interpreter's hash table, each record pointing back to its
// entry so that deletion can unlink it. Creating an existing name first deletes the old command,
// and the delete hooks run in between may call back into these functions. Traces form a separate
// list that the evaluator walks before each command it runs.
const char *mapName(const char *name) {
    return std::strcmp(name, "zverror") == 0 ? "bgerror" : name;
}

CommandRecord *findRecord(Interp *ip, const char *name) {
    Qel_HashEntry *entry = Qel_FindHashEntry(&ip->commands, mapName(name));
    return entry ? static_cast<CommandRecord *>(entry->value) : nullptr;
}

}  // namespace

Qel_Command Qel_CreateCommand(Qel_Interp *interp, const char *name, Qel_CommandProc *proc,
                              void *data, Qel_CommandDeleteProc *deleteHook) {
    Interp *ip = asInterp(interp);
    name = mapName(name);
    if (ip->stateFlags & QEL_INTERP_DELETED) return nullptr;
    QelCommandsChanged(ip);
    int isNew;
    Qel_HashEntry *entry = Qel_CreateHashEntry(&ip->commands, name, &isNew);
    if (!isNew) {
        // The old command's delete hook runs first; it may even re-create the name.
        Qel_DeleteCommand(interp, name);
        entry = Qel_CreateHashEntry(&ip->commands, name, &isNew);
        // A record the hook re-created is freed directly: deleting it by name would run its hook,
        // which could re-create it endlessly.
        if (!isNew) delete static_cast<CommandRecord *>(entry->value);
    }
    // The procedure and the delete hook start with the same data; Qel_SetCommandInfo can separate
    // them.
    auto *record = new CommandRecord{entry, proc, data, deleteHook, data, 0};
    entry->value = record;
    // The evaluator looks up argv[0] without mapName, so the second name needs an entry of its
    // own, sharing this record.
    if (std::strcmp(name, "bgerror") == 0) {
        Qel_CreateHashEntry(&ip->commands, "zverror", &isNew)->value = record;
    }
    return reinterpret_cast<Qel_Command>(record);
}

int Qel_DeleteCommand(Qel_Interp *interp, const char *name) {
    Interp *ip = asInterp(interp);
    name = mapName(name);
    Qel_HashEntry *entry = Qel_FindHashEntry(&ip->commands, name);
    if (!entry) return -1;
    QelCommandsChanged(ip);
    auto *record = static_cast<CommandRecord *>(entry->value);
    if (record->beingDeleted) {
        // A deletion further up the stack owns the record; only drop the name.
        if (record->tableEntry) Qel_DeleteHashEntry(record->tableEntry);
        record->tableEntry = nullptr;
        return 0;
    }
    // Set before the hook runs, so that a nested deletion of this name takes the branch above
    // instead of running the hook again and freeing the record twice.
    record->beingDeleted = 1;
    if (record->deleteHook) record->deleteHook(record->deleteHookData);
    if (std::strcmp(name, "bgerror") == 0) {
        if (Qel_HashEntry *alias = Qel_FindHashEntry(&ip->commands, "zverror")) {
            Qel_DeleteHashEntry(alias);
        }
    }
    // Null if the hook deleted or re-created the name; the name may then belong to a newer record,
    // which must stay.
    if (record->tableEntry) Qel_DeleteHashEntry(record->tableEntry);
    QelCommandsChanged(ip); // the hook may have looked commands up meanwhile
    delete record;
    return 0;
}

int Qel_GetCommandInfo(Qel_Interp *interp, const char *name, Qel_CommandInfo *info) {
    CommandRecord *record = findRecord(asInterp(interp), name);
    if (!record) return 0;
    *info = Qel_CommandInfo{record->procedure, record->procedureData, record->deleteHook,
                            record->deleteHookData};
    return 1;
}

// Changes the record in place, so a record pointer cached by the evaluator stays valid and its
// next call uses the new procedure.
int Qel_SetCommandInfo(Qel_Interp *interp, const char *name, const Qel_CommandInfo *info) {
    CommandRecord *record = findRecord(asInterp(interp), name);
    if (!record) return 0;
    record->procedure = info->procedure;
    record->procedureData = info->procedureData;
    record->deleteHook = info->deleteHook;
    record->deleteHookData = info->deleteHookData;
    return 1;
}

const char *Qel_GetCommandName(Qel_Interp *, Qel_Command command) {
    auto *record = reinterpret_cast<CommandRecord *>(command);
    // The entry is null once a nested deletion has dropped the name while the hook is still
    // running.
    if (!record || !record->tableEntry) return "";
    return record->tableEntry->key.string;
}

Qel_Trace Qel_CreateTrace(Qel_Interp *interp, int level, Qel_CommandTraceProc *proc,
                          void *data) {
    Interp *ip = asInterp(interp);
    // New traces go in front, so the newest runs first. The evaluator skips a trace whose level is
    // below the nesting level: level 1 sees only commands of the outermost script.
    auto *trace = new Qel_Trace_{level, proc, data, ip->commandTraces};
    ip->commandTraces = trace;
    return trace;
}

void Qel_DeleteTrace(Qel_Interp *interp, Qel_Trace trace) {
    Interp *ip = asInterp(interp);
    // Walking the links rather than the nodes lets the head be removed like any other; an unlisted
    // trace is ignored.
    for (Qel_Trace_ **link = &ip->commandTraces; *link; link = &(*link)->next) {
        if (*link == trace) {
            *link = trace->next;
            delete trace;
            return;
        }
    }
}
