// The records that hold the tree of interpreters: every interpreter's master record
// (its slaves, its safety, the aliases that point into it) and the slave record of
// each slave or alias-holding interpreter. The interp command, aliases, safe
// interpreters and `load` find interpreters and their records through this header.
#pragma once

#include "core/core.h"
#include "core/value.h"

struct AliasRecord;

// Kept in every interpreter as "qelMasterRecord".
struct MasterRecord {
    Qel_HashTable slaves;  // slave name -> SlaveRecord
    int isSafe;            // 1 once the interpreter was made safe; never cleared
    Qel_HashTable targets; // number -> TargetRecord of an alias elsewhere that runs here
};

// Kept as "qelSlaveRecord" in a slave, and in any interpreter that ever had an alias.
struct SlaveRecord {
    Interp *masterInterp;       // null for an interpreter that is only an alias holder
    Qel_HashEntry *slaveEntry;  // entry of the master's `slaves`, or null
    Interp *slaveInterp;        // the interpreter this record belongs to
    Qel_Command slaveCommand;   // the master's command for this slave; null once going
    Qel_HashTable aliases;      // alias name -> AliasRecord
};

// Value of a `targets` entry: the alias whose target command lives in this interpreter.
struct TargetRecord {
    AliasRecord *alias;
};

// The records of an interpreter, or null when it has none.
MasterRecord *QelMasterRecordOf(Qel_Interp *interp);
SlaveRecord *QelSlaveRecordOf(Qel_Interp *interp);

// Deletes a command by its token under whatever name it has now: 0, or -1 when the
// command has no name any more.
int QelDeleteCommandToken(Qel_Interp *interp, Qel_Command command);

// The slave record of an interpreter, created (without a master) when missing.
SlaveRecord *QelEnsureSlaveRecord(Interp *interp);

// The interpreter that `path` (a list of slave names) leads to from `interp`, or
// null. A path that is not a list leaves the list error in `report` (when given).
// masterOut, when given, receives the master record of the interpreter reached.
Interp *QelFindInterpByPath(Interp *interp, const char *path, Qel_Interp *report,
                            MasterRecord **masterOut);

// Deletes the command of one slave in its master, which destroys the slave.
int QelDeleteInterpObject(Interp *interp, const char *path);

// Creates a slave at `path` (relative to interp); null with a message on failure.
Interp *QelCreateSlave(Interp *interp, const char *path, int safe);

// The command procedure of the per-slave command in the master.
QEL_VALUE_COMMAND(QelSlaveObjectCmd);
