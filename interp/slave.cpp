// The tree of interpreters: master and slave records, path lookup, creating and
// deleting slaves, and the hooks that keep the tree consistent whichever way an
// interpreter goes (its command in the master deleted, Qel_DeleteInterp on it, or
// its master destroyed).
#include "interp/slave.h"

#include "interp/alias.h"
#include "interp/crossing.h"
#include "interp/safe.h"
#include "interp/interp.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Both records are attached to an interpreter as associated data under these keys. The delete
// procedure registered with each one frees it when the interpreter goes.
constexpr const char *kMasterKey = "qelMasterRecord";
constexpr const char *kSlaveKey = "qelSlaveRecord";

constexpr int kMaxDepth = QEL_DEFAULT_MAX_NESTING; // levels of slaves below a root

using ListBlock = std::unique_ptr<char *, decltype(&QelFree)>;

// Returns the elements as one block owned by the caller, or null with the list error in report.
// Callers test the block and not the count, because an empty path is valid and gives a count of 0.
ListBlock splitPath(Qel_Interp *report, const char *path, int *count) {
    char **elements = nullptr;
    if (Qel_SplitList(report, path, count, &elements) != QEL_OK) return {nullptr, QelFree};
    return {elements, QelFree};
}

// How many masters an interpreter has above it.
int depthOf(Qel_Interp *interp) {
    int depth = 0;
    // Stops at an interpreter without a slave record or whose record has no master. For b below a
    // below the root it counts b and a, so the depth is 2; the root has depth 0.
    for (SlaveRecord *slave = QelSlaveRecordOf(interp); slave && slave->masterInterp;
         slave = QelSlaveRecordOf(slave->masterInterp)) {
        depth++;
    }
    return depth;
}

// The list of the first `count` elements, for messages and lookups of a sub-path.
std::string subPath(int count, char **elements) {
    // Merging quotes the names as list elements again, so a name with a space in it still splits
    // into one element when the sub-path is looked up.
    char *merged = Qel_Merge(count, elements);
    std::string text(merged);
    QelFree(merged);
    return text;
}

// Runs when an interpreter goes and takes its slaves with it, which in turn run this for their own
// slaves.
void DiscardMasterRecord(void *data, Qel_Interp *interp) {
    auto *master = static_cast<MasterRecord *>(data);
    Qel_HashCursor cursor;
    // Each round starts again from the first entry, since deleting a slave changes the table and
    // would leave a cursor stale. The loop ends because each round removes its entry.
    while (Qel_HashEntry *entry = Qel_FirstHashEntry(&master->slaves, &cursor)) {
        // A copy, because the key disappears together with the entry while the command is being
        // deleted.
        std::string name(entry->key.string);
        auto *slave = static_cast<SlaveRecord *>(entry->value);
        if (slave->slaveCommand) QelDeleteCommandToken(interp, slave->slaveCommand);
        // The command's hook takes the entry out; one that did not run leaves it.
        if (Qel_HashEntry *left = Qel_FindHashEntry(&master->slaves, name.c_str())) {
            // The entry is looked up again by name since the old pointer may be gone. Clearing
            // slaveEntry keeps the surviving slave from deleting this entry a second time later.
            static_cast<SlaveRecord *>(left->value)->slaveEntry = nullptr;
            Qel_DeleteHashEntry(left);
        }
    }
    Qel_DeleteHashTable(&master->slaves);
    // Aliases pointing here are removed while `targets`, the table that records them, still
    // exists.
    QelDeleteAliasesInto(master);
    Qel_DeleteHashTable(&master->targets);
    delete master;
}

// Frees the slave record when its interpreter goes. If the deletion began at the slave's command,
// SlaveObjectDeleteProc has already cleared slaveCommand and the first block is skipped; the same
// holds for an interpreter that merely holds aliases.
void SlaveRecordDeleteProc(void *data, Qel_Interp *) {
    auto *slave = static_cast<SlaveRecord *>(data);
    if (!slave) Qel_Panic("SlaveRecordDeleteProc: NULL slavePtr");
    if (slave->slaveCommand) {
        // Deleted directly, not through its command: take the command away without
        // letting its hook delete this interpreter a second time.
        Interp *master = slave->masterInterp;
        auto *command = reinterpret_cast<CommandRecord *>(slave->slaveCommand);
        // The record lets go of the command and its table entry before the command is deleted, so
        // nothing that runs meanwhile finds a half-removed slave through them.
        slave->slaveCommand = nullptr;
        if (slave->slaveEntry) Qel_DeleteHashEntry(slave->slaveEntry);
        slave->slaveEntry = nullptr;
        // With null data, a call through the command reports a deleted interpreter; without the
        // hook, removing the command does not come back to this slave.
        command->procedureData = nullptr;
        command->deleteHook = nullptr;
        command->deleteHookData = nullptr;
        QelDeleteCommandToken(master, reinterpret_cast<Qel_Command>(command));
    }
    QelDeleteAliasesOf(slave);
    Qel_DeleteHashTable(&slave->aliases);
    delete slave;
}

void SlaveObjectDeleteProc(void *data) {
    auto *slaveInterp = static_cast<Interp *>(data);
    SlaveRecord *slave = QelSlaveRecordOf(slaveInterp);
    if (!slave) {
        Qel_Panic("SlaveObjectDeleteProc: could not find slave record");
        return;
    }
    if (slave->slaveEntry) Qel_DeleteHashEntry(slave->slaveEntry);
    slave->slaveEntry = nullptr;
    slave->slaveCommand = nullptr;
    // A slave kept alive by a running evaluation may outlive its master.
    slave->masterInterp = nullptr;
    slaveInterp->master = nullptr;
    Qel_DeleteInterp(slaveInterp);
}

SlaveRecord *newSlaveRecord(Interp *interp, Interp *master, Qel_HashEntry *entry) {
    // master and entry are null for an interpreter that just holds aliases. The command starts as
    // null and is filled in by QelCreateSlave once it exists.
    auto *slave = new SlaveRecord{master, entry, interp, nullptr, {}};
    Qel_InitHashTable(&slave->aliases, QEL_KEYS_STRING);
    Qel_SetAssocData(interp, kSlaveKey, SlaveRecordDeleteProc, slave);
    return slave;
}

// A slave whose initialisation failed: its failure becomes the creator's, and the
// slave goes again.
void abandonSlave(Interp *creator, Interp *slaveInterp, SlaveRecord *slave) {
    // The error has to be moved out first, because deleting the command destroys slaveInterp. The
    // creator gets it even when the slave's direct master is another interpreter further down the
    // path.
    QelTransferResult(slaveInterp, QEL_ERROR, creator);
    if (slave->slaveCommand) QelDeleteCommandToken(slave->masterInterp, slave->slaveCommand);
}

}  // namespace

MasterRecord *QelMasterRecordOf(Qel_Interp *interp) {
    return static_cast<MasterRecord *>(Qel_GetAssocData(interp, kMasterKey, nullptr));
}

SlaveRecord *QelSlaveRecordOf(Qel_Interp *interp) {
    return static_cast<SlaveRecord *>(Qel_GetAssocData(interp, kSlaveKey, nullptr));
}

int QelDeleteCommandToken(Qel_Interp *interp, Qel_Command command) {
    auto *record = reinterpret_cast<CommandRecord *>(command);
    if (!record || !record->tableEntry) return -1;
    // The current key of the table entry is used, so a renamed command is still found. It is
    // copied because the entry goes away during the deletion.
    std::string name(record->tableEntry->key.string);
    return Qel_DeleteCommand(interp, name.c_str());
}

SlaveRecord *QelEnsureSlaveRecord(Interp *interp) {
    SlaveRecord *slave = QelSlaveRecordOf(interp);
    return slave ? slave : newSlaveRecord(interp, nullptr, nullptr);
}

// Gives an interpreter its master record, which most functions here require and panic without.
// Slaves are keyed by name, alias targets by number, and the interpreter starts out not safe.
int QelInterpInit(Qel_Interp *interp) {
    auto *master = new MasterRecord{{}, 0, {}};
    Qel_InitHashTable(&master->slaves, QEL_KEYS_STRING);
    Qel_InitHashTable(&master->targets, QEL_KEYS_WORD);
    Qel_SetAssocData(interp, kMasterKey, DiscardMasterRecord, master);
    return QEL_OK;
}

// Walks down one table of slaves per element: for "a b" it finds a among the slaves of interp,
// then b among those of a. An empty path returns interp itself. A missing name leaves no message,
// so callers add their own, and masterOut is written on success alone.
Interp *QelFindInterpByPath(Interp *interp, const char *path, Qel_Interp *report,
                            MasterRecord **masterOut) {
    int count;
    ListBlock elements = splitPath(report, path, &count);
    if (!elements) return nullptr;
    Interp *current = interp;
    MasterRecord *master = QelMasterRecordOf(current);
    for (int i = 0; i < count && master; i++) {
        Qel_HashEntry *entry = Qel_FindHashEntry(&master->slaves, elements.get()[i]);
        if (!entry) return nullptr;
        current = static_cast<SlaveRecord *>(entry->value)->slaveInterp;
        master = QelMasterRecordOf(current);
    }
    // The interpreter reached must have a master record too; one without it counts as not found.
    if (!master) return nullptr;
    if (masterOut) *masterOut = master;
    return current;
}

namespace {

// The interpreter that holds the last element of a path of count elements, and
// its master record; null with a message when the path's parent does not exist.
Interp *parentOf(Interp *interp, int count, char **elements, MasterRecord **masterOut,
                 const char *caller) {
    if (count <= 1) {
        *masterOut = QelMasterRecordOf(interp);
        if (!*masterOut) Qel_Panic("%s: could not find master record", caller);
        return interp;
    }
    std::string parent = subPath(count - 1, elements);
    Interp *found = QelFindInterpByPath(interp, parent.c_str(), nullptr, masterOut);
    if (!found) {
        Qel_AppendResult(interp, "interpreter named \"", parent.c_str(), "\" not found", nullptr);
    }
    return found;
}

}  // namespace

Interp *QelCreateSlave(Interp *interp, const char *path, int safe) {
    int count;
    ListBlock elements = splitPath(interp, path, &count);
    if (!elements) return nullptr;
    MasterRecord *master = nullptr;
    const char *name = count == 0 ? path : elements.get()[count - 1];
    Interp *masterInterp = parentOf(interp, count, elements.get(), &master, "CreatSlave");
    if (!masterInterp) return nullptr;
    // Everything below a safe interpreter is safe, however the slave was asked for.
    if (!safe) safe = master->isSafe;
    // Destroying an interpreter destroys its slaves recursively: the depth of the
    // tree is bounded so that this never exhausts the C stack.
    if (depthOf(masterInterp) >= kMaxDepth) {
        Qel_AppendResult(interp, "too many nested interpreters", nullptr);
        return nullptr;
    }
    if (Qel_InterpDeleted(masterInterp)) {
        Qel_AppendResult(interp, "can't create interpreter \"", name,
                         "\": its master is being deleted", nullptr);
        return nullptr;
    }
    int isNew;
    Qel_HashEntry *entry = Qel_CreateHashEntry(&master->slaves, name, &isNew);
    if (!isNew) {
        Qel_AppendResult(interp, "interpreter named \"", name,
                         "\" already exists, cannot create", nullptr);
        return nullptr;
    }

    auto *slaveInterp = QelNewInterp(QelAsInterp(masterInterp)->tables);
    if (!slaveInterp) Qel_Panic("CreateSlave: out of memory while creating a new interpreter");
    slaveInterp->master = masterInterp; // its limits bound the slave from now on
    SlaveRecord *slave = newSlaveRecord(slaveInterp, masterInterp, entry);
    slave->slaveCommand = Qel_CreateCommand(masterInterp, name, QelStringEntry<QelSlaveObjectCmd>,
                                            slaveInterp, SlaveObjectDeleteProc);
    reinterpret_cast<CommandRecord *>(slave->slaveCommand)->valueProcedure = QelSlaveObjectCmd;
    entry->value = slave;
    Qel_SetVar2(slaveInterp, "qel_interactive", nullptr, "0", QEL_VAR_GLOBAL);

    int code = safe ? QelMakeSafe(slaveInterp)
                    : slaveInterp->tables->initialiseLibrary(slaveInterp);
    if (code != QEL_OK) {
        abandonSlave(interp, slaveInterp, slave);
        return nullptr;
    }
    return slaveInterp;
}

int QelDeleteInterpObject(Interp *interp, const char *path) {
    int count;
    ListBlock elements = splitPath(interp, path, &count);
    if (!elements) {
        Qel_AppendResult(interp, "bad interpreter path \"", path, "\"", nullptr);
        return QEL_ERROR;
    }
    MasterRecord *master = nullptr;
    Interp *masterInterp =
        parentOf(interp, count, elements.get(), &master, "DeleteInterpObject");
    if (!masterInterp) return QEL_ERROR;
    const char *name = count == 0 ? "" : elements.get()[count - 1];
    Qel_HashEntry *entry = Qel_FindHashEntry(&master->slaves, name);
    auto *slave = entry ? static_cast<SlaveRecord *>(entry->value) : nullptr;
    if (!slave || !slave->slaveCommand ||
        QelDeleteCommandToken(masterInterp, slave->slaveCommand) != 0) {
        Qel_AppendResult(interp, "interpreter named \"", path, "\" not found", nullptr);
        return QEL_ERROR;
    }
    return QEL_OK;
}

extern "C" {

Qel_Interp *Qel_CreateSlave(Qel_Interp *interp, const char *path, int isSafe) {
    if (!interp || !path) return nullptr;
    return QelCreateSlave(QelAsInterp(interp), path, isSafe);
}

Qel_Interp *Qel_GetSlave(Qel_Interp *interp, const char *path) {
    if (!interp || !path) return nullptr;
    if (!QelMasterRecordOf(interp)) Qel_Panic("Qel_GetSlave: could not find master record");
    return QelFindInterpByPath(QelAsInterp(interp), path, nullptr, nullptr);
}

// Null for a root interpreter, for one that merely holds aliases, and for a slave already cut off
// from its master.
Qel_Interp *Qel_GetMaster(Qel_Interp *interp) {
    if (!interp) return nullptr;
    SlaveRecord *slave = QelSlaveRecordOf(interp);
    return slave ? slave->masterInterp : nullptr;
}

// Appends to askingInterp the path that leads from it to targetInterp. When both are the same, the
// path is empty and the call succeeds.
int Qel_GetInterpPath(Qel_Interp *askingInterp, Qel_Interp *targetInterp) {
    // The chain upwards is collected first, so deep trees cost no C stack.
    std::vector<SlaveRecord *> chain;
    for (Qel_Interp *at = targetInterp; at != askingInterp;) {
        SlaveRecord *slave = at ? QelSlaveRecordOf(at) : nullptr;
        // The walk reached the top, or a detached slave, without meeting askingInterp, so the
        // target is not below it. Nothing has been appended at this point.
        if (!slave || !slave->masterInterp || !slave->slaveEntry) return QEL_ERROR;
        chain.push_back(slave);
        at = slave->masterInterp;
    }
    // The chain runs from the target upwards, while a path reads downwards: for b below a it holds
    // b, a and is appended as "a b".
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Qel_AppendElement(askingInterp, (*it)->slaveEntry->key.string);
    }
    return QEL_OK;
}

}  // extern "C"
