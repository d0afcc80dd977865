// Calls from one interpreter into another: moving results and error information
// back to the caller, and the process-wide bound on nested crossings.
#include "interp/crossing.h"

#include "core/limits.h"

namespace {

InterpCrossing *innermostCrossing = nullptr; // the crossing running now, or null

const char kNestingMessage[] = "too many nested calls to Qel_Eval (infinite loop?)";

}  // namespace

void QelTransferResult(Interp *from, int code, Interp *to) {
    if (code == QEL_ERROR) {
        LimitExemption exempt; // the error information of a reached limit gets through
        // A command that failed without any trail still leaves its message.
        if (!(from->stateFlags & QEL_ERROR_LOGGED)) Qel_AddErrorInfo(from, "");
        from->stateFlags &= ~QEL_ERROR_LOGGED;
        Qel_ResetResult(to);
        const char *info = Qel_GetVar2(from, "errorInfo", nullptr, QEL_VAR_GLOBAL);
        Qel_AddErrorInfo(to, info ? info : "");
        if (const char *errorCode = Qel_GetVar2(from, "errorCode", nullptr, QEL_VAR_GLOBAL)) {
            Qel_SetVar2(to, "errorCode", nullptr, errorCode, QEL_VAR_GLOBAL);
            to->stateFlags |= QEL_ERROR_CODE_SET;
        }
    }
    if (from->resultOwnership == QEL_RESULT_DYNAMIC) {
        Qel_SetResult(to, from->resultString, QEL_RESULT_DYNAMIC);
        from->resultString = from->resultBuffer;
        from->resultBuffer[0] = '\0';
        from->resultOwnership = QEL_RESULT_STATIC;
    } else {
        Qel_SetResult(to, from->resultString, QEL_RESULT_VOLATILE);
    }
    Qel_ResetResult(from);
}

InterpCrossing::InterpCrossing(Interp *caller, Interp *target)
    : outer_(innermostCrossing), target_(target), entryLevel_(target->nestingLevel) {
    // A call within one interpreter is bounded by that interpreter's own count.
    if (caller == target) return;
    // Levels of the caller since the crossing that entered it were not counted yet.
    int here = caller->nestingLevel;
    if (outer_ && outer_->target_ == caller) here -= outer_->entryLevel_;
    levelsBelow_ = (outer_ ? outer_->levelsBelow_ : 0) + here;
    if (levelsBelow_ >= caller->maxNestingLevel) {
        allowed_ = false;
        Qel_ResetResult(caller);
        Qel_SetResult(caller, const_cast<char *>(kNestingMessage), QEL_RESULT_STATIC);
        return;
    }
    pushed_ = true;
    innermostCrossing = this;
}

InterpCrossing::~InterpCrossing() {
    if (pushed_) innermostCrossing = outer_;
}
