// Links: a name in one frame standing for a variable of another (`upvar`, `global`
// and Qel_UpVar). A link's target is never itself a link, so a lookup follows at
// most one; the target's holdCount counts the links to it.
#include "vars/var.h"

#include "core/core.h"
#include "vars/vars.h"

namespace {

// Why localName cannot become a link to `other`, or null when it can.
const char *linkProblem(VarRecord *var, VarRecord *other) {
    if (var == other) return "can't upvar from variable to itself";
    if (!(var->flags & VARIABLE_UNDEFINED)) return "already exists";
    if (var->traces) return "has traces: can't use for upvar";
    // Links already lead here, or a trace call holds it: made a link, it would be
    // a link to a link.
    if (var->holdCount > 0) return "is in use: can't use for upvar";
    return nullptr;
}

} // namespace

int QelLinkVariable(Interp *ip, ProcFrame *frame, const VarName &otherName,
                    const char *localName, int flags) {
    ProcFrame *savedFrame = ip->varFrame;
    ip->varFrame = frame;
    VarRecord *otherArray;
    VarRecord *other = QelResolveVariable(ip, otherName, QEL_VAR_REPORT_ERRORS, "access",
                                       CREATE_VARIABLE | CREATE_ELEMENT, &otherArray);
    ip->varFrame = savedFrame;
    if (other == nullptr) return QEL_ERROR;

    bool isNew;
    VarRecord *var = QelMakeInFrame(ip, QelNameFrame(ip, flags), localName, &isNew);
    if (!isNew) {
        if (var->flags & VARIABLE_IS_LINK) {
            if (var->target == other) return QEL_OK;
            QelReleaseTarget(ip, var->target);
        } else if (const char *problem = linkProblem(var, other)) {
            Qel_ResetResult(ip);
            if (var == other) {
                Qel_AppendResult(ip, problem, nullptr);
            } else {
                Qel_AppendResult(ip, "variable \"", localName, "\" ", problem, nullptr);
            }
            QelDiscardOrphan(ip, other, otherArray);
            return QEL_ERROR;
        }
    }
    var->flags = VARIABLE_IS_LINK | (var->flags & VARIABLE_SLOT);
    var->target = other;
    other->holdCount++;
    return QEL_OK;
}

extern "C" {

int Qel_UpVar2(Qel_Interp *interp, const char *frameName, const char *name1,
               const char *name2, const char *localName, int flags) {
    ProcFrame *frame;
    if (QelGetFrame(interp, frameName, &frame) == -1) return QEL_ERROR;
    VarName otherName(name1, name2, 0);
    return QelLinkVariable(QelAsInterp(interp), frame, otherName, localName, flags);
}

int Qel_UpVar(Qel_Interp *interp, const char *frameName, const char *varName,
              const char *localName, int flags) {
    VarName name(varName, nullptr, QEL_VAR_SPLIT_NAME);
    return Qel_UpVar2(interp, frameName, name.part1, name.part2, localName, flags);
}

} // extern "C"
