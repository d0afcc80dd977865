// The command table: creating, renaming, deleting and inspecting commands, and
// command traces. Every edit of the table is made here. "zverror" is an old second
// name of "bgerror" and always maps to it: the alias entry shares bgerror's record.
#include "core/core.h"

#include <cstring>
#include <string>

namespace {

// Maps names to CommandRecords in the interpreter's hash table, each record pointing back to its
// entry so that deletion can unlink it. Creating an existing name first deletes the old command,
// and the delete hooks run in between may call back into these functions. Traces form a separate
// list that the evaluator walks before each command it runs.
const char *mapName(const char *name) {
    return std::strcmp(name, "zverror") == 0 ? "bgerror" : name;
}

bool isBgerror(const char *name) { return std::strcmp(name, "bgerror") == 0; }

// Puts record under name (already mapped), and under the alias too for "bgerror".
void bindName(Interp *ip, Qel_HashEntry *entry, CommandRecord *record) {
    entry->value = record;
    record->tableEntry = entry;
    if (isBgerror(entry->key.string)) {
        int isNew;
        Qel_CreateHashEntry(&ip->commands, "zverror", &isNew)->value = record;
    }
}

// Removes the alias entry that goes with a name leaving the table.
void unbindAlias(Interp *ip, const char *name) {
    if (!isBgerror(name)) return;
    if (Qel_HashEntry *alias = Qel_FindHashEntry(&ip->commands, "zverror")) {
        Qel_DeleteHashEntry(alias);
    }
}

}  // namespace

CommandRecord *QelFindCommand(Interp *ip, const char *name) {
    Qel_HashEntry *entry = Qel_FindHashEntry(&ip->commands, mapName(name));
    return entry ? static_cast<CommandRecord *>(entry->value) : nullptr;
}

void QelInstallCommand(Interp *ip, const char *name, Qel_CommandProc *proc,
                       QelValueProc *valueProc, QelInlineForm inlineForm) {
    int isNew;
    Qel_HashEntry *entry = Qel_CreateHashEntry(&ip->commands, mapName(name), &isNew);
    if (isNew) {
        bindName(ip, entry,
                 new CommandRecord{entry, proc, nullptr, nullptr, nullptr, 0, valueProc, inlineForm});
    }
}

void QelRenameCommand(Interp *ip, CommandRecord *record, const char *newName) {
    QelCommandsChanged(ip);
    unbindAlias(ip, record->tableEntry->key.string);
    Qel_DeleteHashEntry(record->tableEntry);
    int isNew;
    bindName(ip, Qel_CreateHashEntry(&ip->commands, mapName(newName), &isNew), record);
}

void QelDeleteAllCommands(Interp *ip) {
    unbindAlias(ip, "bgerror"); // the record goes with its own name
    Qel_HashCursor cursor;
    while (Qel_HashEntry *entry = Qel_FirstHashEntry(&ip->commands, &cursor)) {
        std::string name(entry->key.string);
        Qel_DeleteCommand(ip, name.c_str());
    }
    Qel_DeleteHashTable(&ip->commands);
}

Qel_Command Qel_CreateCommand(Qel_Interp *interp, const char *name, Qel_CommandProc *proc,
                              void *data, Qel_CommandDeleteProc *deleteHook) {
    Interp *ip = QelAsInterp(interp);
    name = mapName(name);
    if (ip->stateFlags & QEL_INTERP_DELETED) return nullptr;
    QelCommandsChanged(ip);
    int isNew;
    Qel_HashEntry *entry = Qel_CreateHashEntry(&ip->commands, name, &isNew);
    if (!isNew) {
        // The old command's delete hook runs first; it may even re-create the name.
        Qel_DeleteCommand(interp, name);
        entry = Qel_CreateHashEntry(&ip->commands, name, &isNew);
        if (!isNew) delete static_cast<CommandRecord *>(entry->value);
    }
    auto *record = new CommandRecord{entry, proc, data, deleteHook, data, 0};
    bindName(ip, entry, record);
    return reinterpret_cast<Qel_Command>(record);
}

int Qel_DeleteCommand(Qel_Interp *interp, const char *name) {
    Interp *ip = QelAsInterp(interp);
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
    record->beingDeleted = 1;
    if (record->deleteHook) record->deleteHook(record->deleteHookData);
    unbindAlias(ip, name);
    if (record->tableEntry) Qel_DeleteHashEntry(record->tableEntry);
    QelCommandsChanged(ip); // the hook may have looked commands up meanwhile
    delete record;
    return 0;
}

int Qel_GetCommandInfo(Qel_Interp *interp, const char *name, Qel_CommandInfo *info) {
    CommandRecord *record = QelFindCommand(QelAsInterp(interp), name);
    if (!record) return 0;
    *info = Qel_CommandInfo{record->procedure, record->procedureData, record->deleteHook,
                            record->deleteHookData};
    return 1;
}

int Qel_SetCommandInfo(Qel_Interp *interp, const char *name, const Qel_CommandInfo *info) {
    CommandRecord *record = QelFindCommand(QelAsInterp(interp), name);
    if (!record) return 0;
    if (info->procedure != record->procedure) {
        record->valueProcedure = nullptr;
        record->inlineForm = QEL_INLINE_NONE;
    }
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
    Interp *ip = QelAsInterp(interp);
    auto *trace = new Qel_Trace_{level, proc, data, ip->commandTraces};
    ip->commandTraces = trace;
    return trace;
}

void Qel_DeleteTrace(Qel_Interp *interp, Qel_Trace trace) {
    Interp *ip = QelAsInterp(interp);
    for (Qel_Trace_ **link = &ip->commandTraces; *link; link = &(*link)->next) {
        if (*link == trace) {
            *link = trace->next;
            delete trace;
            return;
        }
    }
}
