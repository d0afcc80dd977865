// Interpreter life: creation with the built-in commands and version variables,
// deferred deletion, and destruction in the order that lets every module's hooks
// still see a usable interpreter.
#include "core/eval.h"
#include "core/builtins.h"
#include "history/history.h"
#include "core/core.h"
#include "interp/interp.h"
#include "packages/packages.h"
#include "platform/platform.h"
#include "vars/vars.h"

#include <cstring>

int interpDeletionsActive = 0;

namespace {

void destroyCommands(Interp *ip) {
    // "zverror" shares its record with "bgerror"; drop the alias name alone.
    if (Qel_HashEntry *alias = Qel_FindHashEntry(&ip->commands, "zverror")) {
        Qel_DeleteHashEntry(alias);
    }
    Qel_HashCursor cursor;
    while (Qel_HashEntry *entry = Qel_FirstHashEntry(&ip->commands, &cursor)) {
        std::string name(entry->key.string);
        Qel_DeleteCommand(ip, name.c_str());
    }
    Qel_DeleteHashTable(&ip->commands);
}

void destroyAssociations(Interp *ip) {
    // A hook may create a new table; keep going until none is left.
    while (Qel_HashTable *table = ip->associations) {
        ip->associations = nullptr;
        Qel_HashCursor cursor;
        while (Qel_HashEntry *entry = Qel_FirstHashEntry(table, &cursor)) {
            auto *record = static_cast<AssociationRecord *>(entry->value);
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
    interpDeletionsActive++;
    destroyCommands(ip);

    Qel_HashCursor cursor;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(&ip->mathFunctions, &cursor); e;
         e = Qel_NextHashEntry(&cursor)) {
        QelFree(e->value);
    }
    Qel_DeleteHashTable(&ip->mathFunctions);

    destroyAssociations(ip);
    QelDeleteVars(ip, &ip->globalVars);

    Qel_ResetResult(ip);
    ip->resultString = nullptr;
    QelFree(ip->returnErrorInfo);
    QelFree(ip->returnErrorCode);
    QelFree(ip->appendBuffer);
    for (int i = 0; i < QEL_REGEXP_CACHE_SLOTS && ip->cachedPatterns[i]; i++) {
        QelFree(ip->cachedPatterns[i]);
        QelFree(ip->cachedPrograms[i]);
    }
    QelFreeEvalCache(ip);
    QelFreeExprCache(ip);
    QelFreeHistory(ip);
    QelFreePackageInfo(ip);
    while (Qel_Trace_ *trace = ip->commandTraces) {
        ip->commandTraces = trace->next;
        delete trace;
    }
    if (--interpDeletionsActive < 0) interpDeletionsActive = 0;
    delete ip;
}

}  // namespace

Qel_Interp *Qel_CreateInterp(void) {
    auto *ip = new Interp{};
    ip->resultString = ip->resultBuffer;
    ip->resultOwnership = QEL_RESULT_STATIC;
    Qel_InitHashTable(&ip->commands, QEL_KEYS_STRING);
    Qel_InitHashTable(&ip->mathFunctions, QEL_KEYS_STRING);
    Qel_InitHashTable(&ip->globalVars, QEL_KEYS_STRING);
    ip->maxNestingLevel = QEL_DEFAULT_MAX_NESTING;
    ip->commandEpoch = 1; // remembered lookups start at 0, so none is valid yet
    ip->revisionsDisabled = 1;
    for (int i = 0; i < QEL_REGEXP_CACHE_SLOTS; i++) ip->cachedPatternLengths[i] = -1;
    Qel_InitHashTable(&ip->packages, QEL_KEYS_STRING);
    std::strcpy(ip->doubleFormat, "%g");
    ip->doublePrecision = 6;

    for (const BuiltinCommand *b = qelBuiltinCommands; b->name; b++) {
        if (!b->procedure) continue; // not built yet
        int isNew;
        Qel_HashEntry *entry = Qel_CreateHashEntry(&ip->commands, b->name, &isNew);
        if (isNew) entry->value = new CommandRecord{entry, b->procedure, nullptr, nullptr, nullptr, 0};
    }

    QelSetupEnv(ip);
    QelInterpInit(ip);
    QelPlatformInit(ip);
    Qel_SetVar2(ip, "qel_patchLevel", nullptr, QEL_PATCH_LEVEL, QEL_VAR_GLOBAL);
    Qel_SetVar2(ip, "qel_version", nullptr, QEL_VERSION, QEL_VAR_GLOBAL);
    Qel_TraceVar2(ip, "qel_precision", nullptr,
                  QEL_VAR_GLOBAL | QEL_TRACE_ON_WRITE | QEL_TRACE_ON_UNSET, QelPrecTraceProc,
                  nullptr);
    Qel_PkgProvide(ip, "Qel", QEL_VERSION);
    for (int type : {QEL_STD_INPUT, QEL_STD_OUTPUT, QEL_STD_ERROR}) {
        if (Qel_Channel chan = Qel_GetStdChannel(type)) Qel_RegisterChannel(ip, chan);
    }
    return ip;
}

void Qel_DeleteInterp(Qel_Interp *interp) {
    Interp *ip = asInterp(interp);
    if (ip->stateFlags & QEL_INTERP_DELETED) return;
    ip->stateFlags |= QEL_INTERP_DELETED;
    Qel_EventuallyFree(ip, DeleteInterpProc);
}

int Qel_InterpDeleted(Qel_Interp *interp) {
    return (asInterp(interp)->stateFlags & QEL_INTERP_DELETED) != 0;
}

int Qel_SetRecursionLimit(Qel_Interp *interp, int depth) {
    Interp *ip = asInterp(interp);
    int old = ip->maxNestingLevel;
    if (depth > 0) ip->maxNestingLevel = depth;
    return old;
}

void Qel_AllowExceptions(Qel_Interp *interp) {
    asInterp(interp)->nextEvalFlags |= QEL_EVAL_ALLOW_EXCEPTIONS;
}
