// Aliases: definition, invocation, description, deletion and loop prevention. An
// alias command runs its target command directly in the target interpreter, with
// that interpreter's rights, and brings the result back to the caller.
#include "interp/alias.h"

#include "core/core.h"
#include "core/words.h"
#include "interp/crossing.h"
#include "interp/interp.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each alias is held in two tables: under its name in `aliases` of the interpreter that defines
// it, and under a number from this counter in `targets` of the interpreter it calls. The first
// serves lookup by name, the second lets a dying target find the aliases that point at it.
// QelDefineAlias fills both, and deleting the alias command empties both through ReleaseAlias.
uintptr_t aliasKeyCounter = 0; // numbers the keys of `targets` tables, process-wide

// The alias calls running now, innermost first, by who made each.
struct AliasCall {
    Interp *caller;
    const AliasCall *outer;
};
constinit thread_local const AliasCall *aliasCalls = nullptr;

// Records an alias call for as long as it runs.
class AliasCallScope {
public:
    explicit AliasCallScope(Interp *caller) : call_{caller, aliasCalls} { aliasCalls = &call_; }
    ~AliasCallScope() { aliasCalls = call_.outer; }
    AliasCallScope(const AliasCallScope &) = delete;
    AliasCallScope &operator=(const AliasCallScope &) = delete;

private:
    AliasCall call_;
};

// The cast back to the real type matters: delete must run the destructor so that the strings and
// vectors of the record are freed too.
void FreeAliasRecord(char *block) { delete reinterpret_cast<AliasRecord *>(block); }

// The alias command's delete hook. The record goes once no invocation holds it: a
// target command may delete its own alias while it still reads the words.
void ReleaseAlias(void *data) {
    auto *alias = static_cast<AliasRecord *>(data);
    // Either entry may already be null, because deleteAliasCommand can have dropped it or because
    // QelDefineAlias has not filled it in yet. The TargetRecord goes before its entry, since the
    // entry holds the pointer to it.
    if (alias->targetEntry) {
        delete static_cast<TargetRecord *>(alias->targetEntry->value);
        Qel_DeleteHashEntry(alias->targetEntry);
        alias->targetEntry = nullptr;
    }
    if (alias->aliasEntry) Qel_DeleteHashEntry(alias->aliasEntry);
    alias->aliasEntry = nullptr;
    alias->aliasCommand = nullptr;
    Qel_EventuallyFree(alias, FreeAliasRecord);
}

// Looks up by the name given at definition; renaming the command does not change the key. Returns
// null both when the interpreter has no slave record and when the name is unknown.
AliasRecord *findAlias(Qel_Interp *interp, const char *aliasName) {
    SlaveRecord *slave = QelSlaveRecordOf(interp);
    if (!slave) return nullptr;
    Qel_HashEntry *entry = Qel_FindHashEntry(&slave->aliases, aliasName);
    return entry ? static_cast<AliasRecord *>(entry->value) : nullptr;
}

int aliasNotFound(Qel_Interp *interp, const char *aliasName) {
    Qel_AppendResult(interp, "alias \"", aliasName, "\" not found", nullptr);
    return QEL_ERROR;
}

// Deletes an alias command; when it has no name any more its entries are dropped
// here, so that the loops emptying the tables always make progress.
void deleteAliasCommand(AliasRecord *alias) {
    // Deleting the command runs ReleaseAlias, which hands the record over to be freed. The hold
    // keeps it readable for the checks below until Qel_Release.
    Qel_Preserve(alias);
    if (!alias->aliasCommand ||
        QelDeleteCommandToken(alias->aliasInterp, alias->aliasCommand) != 0) {
        if (alias->aliasEntry) Qel_DeleteHashEntry(alias->aliasEntry);
        alias->aliasEntry = nullptr;
        if (alias->targetEntry) {
            delete static_cast<TargetRecord *>(alias->targetEntry->value);
            Qel_DeleteHashEntry(alias->targetEntry);
            alias->targetEntry = nullptr;
        }
    }
    Qel_Release(alias);
}

// The argument vector of one invocation: the invoked name, the extra words, then
// the caller's words. Short ones live on the stack.
class AliasArgs {
public:
    // With no extra words the caller's vector is used as it stands, without a copy. Otherwise, for
    // extra words {x y} and a call `a 1 2`, argc is 3 and count_ is 5, giving a x y 1 2 and a
    // closing null. Only pointers are copied, so the alias record and argv must outlive this
    // object.
    AliasArgs(const AliasRecord *alias, int argc, const char *argv[]) {
        int extra = static_cast<int>(alias->extra.size());
        count_ = argc + extra;
        if (extra == 0) {
            words_ = argv;
            return;
        }
        // The null terminator needs a slot as well: 15 words still fit inline, 16 go to the heap.
        if (count_ + 1 > kInline) {
            heap_.resize(count_ + 1);
            words_ = heap_.data();
        }
        words_[0] = argv[0];
        for (int i = 0; i < extra; i++) words_[1 + i] = alias->extraArgv[i];
        for (int i = 1; i < argc; i++) words_[extra + i] = argv[i];
        words_[count_] = nullptr;
    }
    int count() const { return count_; }
    const char **words() const { return words_; }

private:
    static constexpr int kInline = 16;
    const char *inline_[kInline];
    std::vector<const char *> heap_;
    // Points into the object itself by default, so a member-wise copy would still refer to the
    // original's array.
    const char **words_ = inline_;
    int count_;
};

// The target command's procedures, taken when the call starts: what runs before
// it (a limit's handler) may replace or delete the command meanwhile.
struct TargetProcedures {
    Qel_CommandProc *procedure;
    QelValueProc *valueProcedure;
    void *data;
};

// Runs an alias's target command in the target interpreter, as call(procedures,
// target) calls it, and brings the result back to the caller.
template <typename Call>
int callTarget(AliasRecord *alias, Interp *caller, const char *name, Call call) {
    Interp *target = alias->targetInterp;
    CommandRecord *record = QelFindCommand(target, alias->targetName.c_str());
    if (!record) {
        Qel_AppendResult(caller, "aliased target \"", alias->targetName.c_str(), "\" for \"",
                         name, "\" not found", nullptr);
        return QEL_ERROR;
    }
    TargetProcedures procedures{record->procedure, record->valueProcedure, record->procedureData};
    NestingGuard nesting(caller);
    if (!nesting.allowed()) return QEL_ERROR;

    Qel_Preserve(alias);
    QelLimitNewCall(target);
    target->nestingLevel++;
    Qel_Preserve(target);
    Qel_ResetResult(target);
    int code;
    {
        // The target command runs as an evaluation in the target: its limits hold.
        EvaluatingScope evaluating(target);
        AliasCallScope scope(caller);
        code = QelLimitCheck(target, false);
        if (code == QEL_OK) code = call(procedures, target);
        --target->nestingLevel;
        code = QelLimitAfterScript(target, code);
    }
    if (target->nestingLevel == 0) code = QelTopLevelCode(target, code, 0);
    if (target != caller) QelTransferResult(target, code, caller);
    // Releasing may destroy the target and with it this alias: nothing after it
    // touches either.
    Qel_Release(alias);
    Qel_Release(target);
    return code;
}

int InvokeAlias(void *data, Qel_Interp *interp, int argc, const char *argv[]) {
    auto *alias = static_cast<AliasRecord *>(data);
    return callTarget(alias, QelAsInterp(interp), argv[0],
                      [&](const TargetProcedures &to, Interp *target) {
        AliasArgs args(alias, argc, argv);
        return to.procedure(to.data, target, args.count(), args.words());
    });
}

// The alias's value entry: a target that takes values gets the words with all
// their bytes.
int InvokeAliasValues(void *data, Qel_Interp *interp, int objc, Value *const objv[]) {
    auto *alias = static_cast<AliasRecord *>(data);
    return callTarget(alias, QelAsInterp(interp), QelValueText(objv[0]),
                      [&](const TargetProcedures &to, Interp *target) {
        if (!to.valueProcedure) {
            StringWords strings;
            AliasArgs args(alias, objc, strings.texts(objc, objv));
            return to.procedure(to.data, target, args.count(), args.words());
        }
        std::vector<Value *> words(objv, objv + 1);
        for (const std::string &word : alias->extra) words.push_back(QelNewValue(word.data(), word.size()));
        words.insert(words.end(), objv + 1, objv + objc);
        for (Value *word : words) QelHoldValue(word);
        int code = to.valueProcedure(to.data, target, static_cast<int>(words.size()), words.data());
        for (Value *word : words) QelReleaseValueHold(word);
        return code;
    });
}

}  // namespace

bool QelAliasCalledFrom(const Interp *of) {
    for (const AliasCall *call = aliasCalls; call; call = call->outer) {
        for (const Interp *at = call->caller; at; at = at->master) {
            if (at == of) return true;
        }
    }
    return false;
}

extern "C" int QelPreventAliasLoop(Qel_Interp *interp, Qel_Interp *commandInterp,
                                   const char *commandName, Qel_CommandProc *procedure,
                                   void *data) {
    // Only alias commands can extend a chain, so any other procedure passes at once.
    if (procedure != InvokeAlias) return QEL_OK;
    auto *first = static_cast<AliasRecord *>(data);
    // Follows the chain from target to target until it meets the command being defined or a
    // command that is no alias. If a already runs b, defining b to run a fails on the second step:
    // a is not b, but a's own target is. An alias to itself fails on the first step. The walk ends
    // because existing chains were kept free of loops.
    for (AliasRecord *alias = first;;) {
        if (alias->targetInterp == commandInterp && alias->targetName == commandName) {
            Qel_AppendResult(interp, "cannot define or rename alias \"", first->aliasName.c_str(),
                             "\": would create a loop", nullptr);
            return QEL_ERROR;
        }
        Qel_CommandInfo info;
        if (!Qel_GetCommandInfo(alias->targetInterp, alias->targetName.c_str(), &info) ||
            info.procedure != InvokeAlias) {
            return QEL_OK;
        }
        // For an alias command the procedure data is its AliasRecord, as registered in
        // QelDefineAlias.
        alias = static_cast<AliasRecord *>(info.procedureData);
    }
}

int QelDefineAlias(Interp *resultInterp, Interp *aliasInterp, Interp *targetInterp,
                   MasterRecord *targetMaster, const char *aliasName, const char *targetName,
                   int argc, const char *const *argv) {
    SlaveRecord *slave = QelEnsureSlaveRecord(aliasInterp);
    if (*targetName == '\0') {
        if (argc > 0) {
            Qel_AppendResult(resultInterp, "malformed command: should be \"alias ", aliasName,
                             " {}\"", nullptr);
            return QEL_ERROR;
        }
        return QelDeleteAlias(resultInterp, aliasInterp, aliasName);
    }

    auto *alias = new AliasRecord{aliasName, targetName, targetInterp, aliasInterp,
                                  std::vector<std::string>(argv, argv + argc), {},
                                  nullptr, nullptr, nullptr};
    for (const std::string &word : alias->extra) alias->extraArgv.push_back(word.c_str());
    alias->extraArgv.push_back(nullptr);
    if (QelPreventAliasLoop(resultInterp, aliasInterp, aliasName, InvokeAlias, alias) != QEL_OK) {
        delete alias;
        return QEL_ERROR;
    }
    alias->aliasCommand = Qel_CreateCommand(aliasInterp, aliasName, InvokeAlias, alias,
                                            ReleaseAlias);
    if (alias->aliasCommand) {
        reinterpret_cast<CommandRecord *>(alias->aliasCommand)->valueProcedure = InvokeAliasValues;
    }
    if (!alias->aliasCommand) {
        delete alias;
        Qel_AppendResult(resultInterp, "can't create alias \"", aliasName,
                         "\": interpreter is being deleted", nullptr);
        return QEL_ERROR;
    }

    // An older alias of this name survives when its command was renamed: it goes.
    int isNew;
    Qel_HashEntry *entry = Qel_CreateHashEntry(&slave->aliases, aliasName, &isNew);
    while (!isNew) {
        deleteAliasCommand(static_cast<AliasRecord *>(entry->value));
        entry = Qel_CreateHashEntry(&slave->aliases, aliasName, &isNew);
    }
    entry->value = alias;
    alias->aliasEntry = entry;

    do {
        void *key = reinterpret_cast<void *>(aliasKeyCounter++);
        entry = Qel_CreateHashEntry(&targetMaster->targets, key, &isNew);
    } while (!isNew);
    entry->value = new TargetRecord{alias};
    alias->targetEntry = entry;

    // A copy: the record may go while the result is still read.
    Qel_SetResult(resultInterp, const_cast<char *>(aliasName), QEL_RESULT_VOLATILE);
    return QEL_OK;
}

int QelDeleteAlias(Interp *resultInterp, Interp *aliasInterp, const char *aliasName) {
    AliasRecord *alias = findAlias(aliasInterp, aliasName);
    if (!alias) return aliasNotFound(resultInterp, aliasName);
    // Deleting the command triggers ReleaseAlias, which removes both table entries, so nothing is
    // cleaned up here. Unlike deleteAliasCommand, a failed deletion is treated as a broken
    // invariant and panics.
    if (QelDeleteCommandToken(aliasInterp, alias->aliasCommand) != 0) {
        Qel_Panic("DeleteAlias: did not find alias to be deleted");
    }
    return QEL_OK;
}

int QelReportAlias(Interp *resultInterp, Interp *aliasInterp, const char *aliasName) {
    QelEnsureSlaveRecord(aliasInterp);
    AliasRecord *alias = findAlias(aliasInterp, aliasName);
    // A missing alias is not an error here: the result stays as it was and the call succeeds.
    if (!alias) return QEL_OK;
    // As list elements, so that the description is a well-formed list for any name.
    Qel_AppendElement(resultInterp, alias->targetName.c_str());
    for (const std::string &word : alias->extra) Qel_AppendElement(resultInterp, word.c_str());
    return QEL_OK;
}

int QelGetTarget(Interp *interp, const char *path, const char *aliasName) {
    Qel_ResetResult(interp);
    Interp *aliasInterp = QelFindInterpByPath(interp, path, nullptr, nullptr);
    if (!aliasInterp) {
        Qel_AppendResult(interp, "could not find interpreter \"", path, "\"", nullptr);
        return QEL_ERROR;
    }
    AliasRecord *alias = findAlias(aliasInterp, aliasName);
    if (!alias) {
        Qel_AppendResult(interp, "alias \"", aliasName, "\" in path \"", path, "\" not found",
                         nullptr);
        return QEL_ERROR;
    }
    // On success the path left in interp by this call is the answer. On failure the result is
    // cleared first so that the message stands alone.
    if (Qel_GetInterpPath(interp, alias->targetInterp) != QEL_OK) {
        Qel_ResetResult(interp);
        Qel_AppendResult(interp, "target interpreter for alias \"", aliasName, "\" in path \"",
                         path, "\" is not my descendant", nullptr);
        return QEL_ERROR;
    }
    return QEL_OK;
}

void QelListAliases(Interp *interp, Interp *of) {
    SlaveRecord *slave = QelSlaveRecordOf(of);
    if (!slave) return;
    Qel_HashCursor cursor;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(&slave->aliases, &cursor); e;
         e = Qel_NextHashEntry(&cursor)) {
        // The keys are the names given at definition, so a renamed alias is still listed under its
        // old one.
        Qel_AppendElement(interp, e->key.string);
    }
}

void QelDeleteAliasesOf(SlaveRecord *slave) {
    Qel_HashCursor cursor;
    // Starts again from the first entry each time, because the deletion removes the current entry
    // and a cursor kept across it could be invalid.
    while (Qel_HashEntry *entry = Qel_FirstHashEntry(&slave->aliases, &cursor)) {
        deleteAliasCommand(static_cast<AliasRecord *>(entry->value));
    }
}

void QelDeleteAliasesInto(MasterRecord *master) {
    Qel_HashCursor cursor;
    while (Qel_HashEntry *entry = Qel_FirstHashEntry(&master->targets, &cursor)) {
        // The alias pointer is read out before the call, which frees the TargetRecord holding it.
        deleteAliasCommand(static_cast<TargetRecord *>(entry->value)->alias);
    }
}

extern "C" {

int Qel_CreateAlias(Qel_Interp *slaveInterp, const char *aliasName, Qel_Interp *targetInterp,
                    const char *targetName, int argc, const char *const *argv) {
    if (!slaveInterp || !aliasName || !targetInterp || !targetName) return QEL_ERROR;
    MasterRecord *master = QelMasterRecordOf(targetInterp);
    if (!master) Qel_Panic("Qel_CreateAlias: could not find master record");
    Interp *slave = QelAsInterp(slaveInterp);
    return QelDefineAlias(slave, slave, QelAsInterp(targetInterp), master, aliasName, targetName,
                          argc, argv);
}

// Each output pointer may be null when the caller has no use for that value. The name and words
// handed out belong to the alias record, so they are valid only while the alias exists.
int Qel_GetAlias(Qel_Interp *interp, const char *aliasName, Qel_Interp **targetInterpOut,
                 const char **targetNameOut, int *argcOut, const char *const **argvOut) {
    if (!interp || !aliasName) return QEL_ERROR;
    AliasRecord *alias = findAlias(interp, aliasName);
    if (!alias) return aliasNotFound(interp, aliasName);
    if (targetInterpOut) *targetInterpOut = alias->targetInterp;
    if (targetNameOut) *targetNameOut = alias->targetName.c_str();
    // Counts the extra words alone; the vector returned below has one more slot for its closing
    // null. Without extra words the vector is reported as null.
    if (argcOut) *argcOut = static_cast<int>(alias->extra.size());
    if (argvOut) *argvOut = alias->extra.empty() ? nullptr : alias->extraArgv.data();
    return QEL_OK;
}

int Qel_GetAliases(Qel_Interp *interp, const char *path) {
    if (!interp || !path) return QEL_ERROR;
    Interp *ip = QelAsInterp(interp);
    Interp *of = QelFindInterpByPath(ip, path, nullptr, nullptr);
    if (!of) {
        Qel_AppendResult(interp, "interpreter \"", path, "\" not found", nullptr);
        return QEL_ERROR;
    }
    QelListAliases(ip, of);
    return QEL_OK;
}

}  // extern "C"
