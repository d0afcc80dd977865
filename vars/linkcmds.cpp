// global and upvar: make local names refer to variables of other frames.
#include "core/core.h"
#include "vars/var.h"
#include "vars/vars.h"

int Qel_GlobalCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 2) return QelWrongArgs(interp, argv[0], " varName ?varName ...?");
    Interp *ip = QelAsInterp(interp);
    if (!ip->varFrame) return QEL_OK;
    for (int i = 1; i < argc; i++) {
        if (QelLinkVariable(ip, nullptr, argv[i], nullptr, argv[i], 0) != QEL_OK) return QEL_ERROR;
    }
    return QEL_OK;
}

int Qel_UpvarCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    const char *usage = " ?level? otherVar localVar ?otherVar localVar ...?";
    if (argc < 3) return QelWrongArgs(interp, argv[0], usage);
    ProcFrame *frame;
    int isLevel = QelGetFrame(interp, argv[1], &frame);
    if (isLevel < 0) return QEL_ERROR;
    int first = 1 + isLevel;
    if ((argc - first) % 2 != 0) return QelWrongArgs(interp, argv[0], usage);
    for (int i = first; i < argc; i += 2) {
        VarName other(argv[i], nullptr, QEL_VAR_SPLIT_NAME);
        if (QelLinkVariable(QelAsInterp(interp), frame, other.part1, other.part2, argv[i + 1], 0) !=
            QEL_OK) {
            return QEL_ERROR;
        }
    }
    return QEL_OK;
}
