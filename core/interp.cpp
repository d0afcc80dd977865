// Interpreter life: creation from the built-in command and subsystem tables,
// deferred deletion, and destruction in the order that lets every module's hooks
// still see a usable interpreter.
#include "core/core.h"

#include <cstring>

int qelInterpDeletionsActive = 0;

namespace {

void destroyAssociations(Interp *ip) {
    // A hook may create a new table; keep going until none is left.
    while (Qel_HashTable *table = ip->associations) {
        ip->associations = nullptr;
        Qel_HashCursor cursor;
        while (Qel_HashEntry *entry = Qel_FirstHashEntry(table, &cursor)) {
            auto *record = static_cast<AssociationRecord *>(entry->value);
            // The entry goes before the hook runs, so the hook cannot find its own half-deleted
            // association; the record itself stays until the hook returns.
            Qel_DeleteHashEntry(entry);
            if (record->deleteHook) record->deleteHook(record->hookData, ip);
            delete record;
        }
        Qel_DeleteHashTable(table);
        delete table;
    }
}

void DeleteInterpProc(char *block) {
    auto *ip = reinterpret_cast<Interp *>(block);
    if (ip->nestingLevel > 0) Qel_Panic("DeleteInterpProc called with active evals");
    if (!(ip->stateFlags & QEL_INTERP_DELETED)) {
        Qel_Panic("DeleteInterpProc called on interpreter not marked deleted");
    }
    qelInterpDeletionsActive++;
    QelDeleteAllCommands(ip);
    destroyAssociations(ip);
    for (const QelSubsystem *sub = ip->tables->subsystems; sub->name; sub++) {
        if (sub->cleanup) sub->cleanup(ip);
    }
    // Unset traces run while the variables go may have made new associations.
    destroyAssociations(ip);

    Qel_ResetResult(ip);
    ip->resultString = nullptr;
    QelFree(ip->returnErrorInfo);
    QelFree(ip->returnErrorCode);
    QelFree(ip->appendBuffer);
    QelFreeEvalCache(ip);
    while (Qel_Trace_ *trace = ip->commandTraces) {
        ip->commandTraces = trace->next;
        delete trace;
    }
    QelFreeLimits(ip);
    if (--qelInterpDeletionsActive < 0) qelInterpDeletionsActive = 0;
    delete ip;
}

}  // namespace

Interp *QelNewInterp(const QelInterpTables *tables) {
    auto *ip = new Interp{};
    ip->tables = tables;
    ip->resultString = ip->resultBuffer;
    ip->resultOwnership = QEL_RESULT_STATIC;
    Qel_InitHashTable(&ip->commands, QEL_KEYS_STRING);
    Qel_InitHashTable(&ip->globalVars, QEL_KEYS_STRING);
    ip->maxNestingLevel = QEL_DEFAULT_MAX_NESTING;
    ip->commandEpoch = 1; // remembered lookups start at 0, so none is valid yet
    std::strcpy(ip->doubleFormat, "%g");
    ip->doublePrecision = 6;

    for (const BuiltinCommand *b = tables->commands; b->name; b++) {
        QelInstallCommand(ip, b->name, b->procedure, b->valueProcedure, b->inlineForm);
    }
    for (const QelSubsystem *sub = tables->subsystems; sub->name; sub++) {
        if (sub->setup) sub->setup(ip);
    }
    return ip;
}

void Qel_DeleteInterp(Qel_Interp *interp) {
    Interp *ip = QelAsInterp(interp);
    if (ip->stateFlags & QEL_INTERP_DELETED) return;
    ip->stateFlags |= QEL_INTERP_DELETED;
    Qel_EventuallyFree(ip, DeleteInterpProc);
}

int Qel_InterpDeleted(Qel_Interp *interp) {
    return (QelAsInterp(interp)->stateFlags & QEL_INTERP_DELETED) != 0;
}

int Qel_SetRecursionLimit(Qel_Interp *interp, int depth) {
    Interp *ip = QelAsInterp(interp);
    int old = ip->maxNestingLevel;
    if (depth > 0) ip->maxNestingLevel = depth;
    return old;
}

void Qel_AllowExceptions(Qel_Interp *interp) {
    QelAsInterp(interp)->nextEvalFlags |= QEL_EVAL_ALLOW_EXCEPTIONS;
}
