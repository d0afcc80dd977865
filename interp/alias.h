// Aliases: commands in one interpreter that run a command of another (or the same)
// interpreter, with extra words inserted after the command name.
#pragma once

#include "interp/slave.h"

#include <string>
#include <vector>

// One per alias; owned by the alias command and freed after its delete hook, once no
// invocation holds it.
struct AliasRecord {
    std::string aliasName;            // the alias command's name when it was defined
    std::string targetName;           // the command run in the target interpreter
    Interp *targetInterp;             // where the target command lives
    Interp *aliasInterp;              // where the alias command lives
    std::vector<std::string> extra;   // words inserted after the command name
    std::vector<const char *> extraArgv; // the same words as a null-terminated vector
    Qel_HashEntry *aliasEntry;        // entry of the alias interpreter's `aliases`
    Qel_HashEntry *targetEntry;       // entry of the target interpreter's `targets`
    Qel_Command aliasCommand;         // the alias command; null once deleted
};

// Defines, replaces or (with an empty target name) deletes an alias. Messages and
// the result (the alias name) go to resultInterp.
int QelDefineAlias(Interp *resultInterp, Interp *aliasInterp, Interp *targetInterp,
                   MasterRecord *targetMaster, const char *aliasName, const char *targetName,
                   int argc, const char *const *argv);
// Deletes the alias command; "alias \"NAME\" not found" if there is none.
int QelDeleteAlias(Interp *resultInterp, Interp *aliasInterp, const char *aliasName);
// Describes an alias as its target name and extra words; empty if there is none.
int QelReportAlias(Interp *resultInterp, Interp *aliasInterp, const char *aliasName);
// `interp target`: the path from interp to the target interpreter of the alias.
int QelGetTarget(Interp *interp, const char *path, const char *aliasName);
// Appends the names of the aliases defined in `of` to the result of interp.
void QelListAliases(Interp *interp, Interp *of);

// True when an alias call running now was made by `of` or an interpreter below it.
bool QelAliasCalledFrom(const Interp *of);

// Delete every alias defined in an interpreter, and every alias elsewhere whose
// target is an interpreter; run when the interpreter goes.
void QelDeleteAliasesOf(SlaveRecord *slave);
void QelDeleteAliasesInto(MasterRecord *master);
