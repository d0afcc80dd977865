// global and upvar: make local names refer to variables of other frames.
#include "core/core.h"
#include "vars/var.h"
#include "vars/vars.h"

namespace {

// A local name the words give, which cannot hold a NUL; false with the message left.
bool localNameFits(Interp *ip, Value *word, const char *operation) {
    VarName name(QelValueText(word), QelValueLength(word), 0);
    if (!name.valid) QelReportVarError(ip, name, operation, qelNameHoldsNul);
    return name.valid;
}

}  // namespace

QEL_VALUE_COMMAND(Qel_GlobalCmd) {
    if (objc < 2) return QelWrongArgs(interp, QelValueText(objv[0]), " varName ?varName ...?");
    Interp *ip = QelAsInterp(interp);
    if (!ip->varFrame) return QEL_OK;
    for (int i = 1; i < objc; i++) {
        if (!localNameFits(ip, objv[i], "global")) return QEL_ERROR;
        const char *name = QelValueText(objv[i]);
        VarName other(name, nullptr, 0);
        if (QelLinkVariable(ip, nullptr, other, name, 0) != QEL_OK) return QEL_ERROR;
    }
    return QEL_OK;
}

// The other variable's name is read counted, so it may be an element whose name
// holds NULs.
QEL_VALUE_COMMAND(Qel_UpvarCmd) {
    const char *usage = " ?level? otherVar localVar ?otherVar localVar ...?";
    const char *command = QelValueText(objv[0]);
    if (objc < 3) return QelWrongArgs(interp, command, usage);
    Interp *ip = QelAsInterp(interp);
    ProcFrame *frame;
    int isLevel = QelGetFrame(interp, QelValueText(objv[1]), &frame);
    if (isLevel < 0) return QEL_ERROR;
    int first = 1 + isLevel;
    if ((objc - first) % 2 != 0) return QelWrongArgs(interp, command, usage);
    for (int i = first; i < objc; i += 2) {
        if (!localNameFits(ip, objv[i + 1], "upvar")) return QEL_ERROR;
        VarName other(QelValueText(objv[i]), QelValueLength(objv[i]), QEL_VAR_SPLIT_NAME);
        if (QelLinkVariable(ip, frame, other, QelValueText(objv[i + 1]), 0) != QEL_OK) {
            return QEL_ERROR;
        }
    }
    return QEL_OK;
}
