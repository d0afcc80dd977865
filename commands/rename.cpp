// rename: gives a command a new name, or deletes it when the new name is empty.
// The command record moves to a new table entry untouched: its procedure, data and
// delete hook stay, and nothing is called.
#include "core/core.h"
#include "commands/commands.h"
#include "interp/interp.h"

#include <cstring>

namespace {

const char *mapName(const char *name) {
    return std::strcmp(name, "zverror") == 0 ? "bgerror" : name;
}

}  // namespace

int Qel_RenameCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 3) return QelWrongArgs(interp, argv[0], " oldName newName");
    Interp *ip = asInterp(interp);
    const char *oldName = argv[1], *newName = argv[2];
    if (*newName == '\0') {
        if (Qel_DeleteCommand(interp, oldName) == 0) return QEL_OK;
        Qel_AppendResult(interp, "can't delete \"", oldName, "\": command doesn't exist", nullptr);
        return QEL_ERROR;
    }
    if (Qel_FindHashEntry(&ip->commands, newName)) {
        Qel_AppendResult(interp, "can't rename to \"", newName, "\": command already exists",
                         nullptr);
        return QEL_ERROR;
    }
    const char *from = mapName(oldName), *to = mapName(newName);
    Qel_HashEntry *oldEntry = Qel_FindHashEntry(&ip->commands, from);
    if (!oldEntry) {
        Qel_AppendResult(interp, "can't rename \"", oldName, "\": command doesn't exist", nullptr);
        return QEL_ERROR;
    }
    auto *record = static_cast<CommandRecord *>(oldEntry->value);
    if (QelPreventAliasLoop(interp, interp, to, record->procedure, record->procedureData) !=
        QEL_OK) {
        return QEL_ERROR;
    }
    QelCommandsChanged(ip);
    Qel_DeleteHashEntry(oldEntry);
    int isNew;
    Qel_HashEntry *entry = Qel_CreateHashEntry(&ip->commands, to, &isNew);
    entry->value = record;
    record->tableEntry = entry;
    if (std::strcmp(to, "bgerror") == 0) {
        Qel_CreateHashEntry(&ip->commands, "zverror", &isNew)->value = record;
    }
    if (std::strcmp(from, "bgerror") == 0) {
        if (Qel_HashEntry *alias = Qel_FindHashEntry(&ip->commands, "zverror")) {
            Qel_DeleteHashEntry(alias);
        }
    }
    return QEL_OK;
}
