// rename: gives a command a new name, or deletes it when the new name is empty.
// The command record moves to a new table entry untouched: its procedure, data and
// delete hook stay, and nothing is called.
#include "core/core.h"
#include "commands/commands.h"
#include "interp/interp.h"

#include <cstring>

int Qel_RenameCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 3) return QelWrongArgs(interp, argv[0], " oldName newName");
    Interp *ip = QelAsInterp(interp);
    const char *oldName = argv[1], *newName = argv[2];
    if (*newName == '\0') {
        if (Qel_DeleteCommand(interp, oldName) == 0) return QEL_OK;
        Qel_AppendResult(interp, "can't delete \"", oldName, "\": command doesn't exist", nullptr);
        return QEL_ERROR;
    }
    if (QelFindCommand(ip, newName)) {
        Qel_AppendResult(interp, "can't rename to \"", newName, "\": command already exists",
                         nullptr);
        return QEL_ERROR;
    }
    CommandRecord *record = QelFindCommand(ip, oldName);
    if (!record) {
        Qel_AppendResult(interp, "can't rename \"", oldName, "\": command doesn't exist", nullptr);
        return QEL_ERROR;
    }
    if (QelPreventAliasLoop(interp, interp, newName, record->procedure, record->procedureData) !=
        QEL_OK) {
        return QEL_ERROR;
    }
    QelRenameCommand(ip, record, newName);
    return QEL_OK;
}
