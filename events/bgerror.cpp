// Background errors: errors met where no script can catch them (event scripts,
// `after` scripts) are queued per interpreter and reported from an idle callback
// through the script procedure `bgerror`, or on standard error when that fails.
#include "core/core.h"
#include "events/events.h"
#include "vars/vars.h"

#include <cstring>
#include <string>

void (*qelReportUnhandledError)(const char *text) = nullptr;

namespace {

// The values are held, so that every byte of them reaches bgerror.
struct BackgroundErrorRecord {
    Qel_Interp *interp;   // null once the error is to be skipped
    Value *message;       // the interpreter's result at the time of the error
    Value *errorInfo;
    Value *errorCode;
    BackgroundErrorRecord *next;
};

// One per interpreter, under "qelBgError". Preserved while it is being reported, so
// that an interpreter deleted by its own `bgerror` does not free it under the report.
struct BackgroundErrorQueue {
    Qel_Interp *interp;
    BackgroundErrorRecord *first;
    BackgroundErrorRecord *last;
    bool reporting; // ReportBackgroundErrors is running and will reach new records
    bool discarded; // the interpreter is gone: stop reporting
};

const char *const queueKey = "qelBgError";

Value *held(Value *value) {
    QelHoldValue(value);
    return value;
}

void freeRecord(BackgroundErrorRecord *record) {
    QelReleaseValueHold(record->message);
    QelReleaseValueHold(record->errorInfo);
    QelReleaseValueHold(record->errorCode);
    QelFree(record);
}

// The evaluator's message when there is no `bgerror`, and the one an `unknown` that
// cannot resolve an abbreviation gives: either means "report the error plainly".
bool missingBgerror(const char *result) {
    return std::strcmp(result, "invalid command name \"bgerror\"") == 0 ||
           std::strcmp(result, "\"bgerror\" is an invalid command name or ambiguous "
                               "abbreviation") == 0;
}

void writeFallback(Qel_Interp *interp, const BackgroundErrorRecord *record) {
    if (!qelReportUnhandledError) return;
    std::string text;
    if (missingBgerror(interp->resultString)) {
        text = std::string(QelValueText(record->errorInfo)) + "\n";
    } else {
        text = std::string("bgerror failed to handle background error.\n") +
               "    Original error: " + QelValueText(record->message) + "\n" +
               "    Error in bgerror: " + interp->resultString + "\n";
    }
    qelReportUnhandledError(text.c_str());
}

// Calls `bgerror` for one error; returns its completion code.
int reportOne(Qel_Interp *interp, const BackgroundErrorRecord *record) {
    QelSetVarValue(interp, "errorInfo", nullptr, record->errorInfo, QEL_VAR_GLOBAL);
    QelSetVarValue(interp, "errorCode", nullptr, record->errorCode, QEL_VAR_GLOBAL);
    Value *words[2] = {QelNewTextValue("bgerror"), record->message};
    Value *command = held(QelNewListValue(2, words));
    Qel_AllowExceptions(interp);
    int code = QelGlobalEvalValue(interp, command);
    QelReleaseValueHold(command);
    // A bgerror stopped by a limit is not reported either: the limit ends it quietly.
    if (code == QEL_ERROR && !QelLimitReached(QelAsInterp(interp))) writeFallback(interp, record);
    return code;
}

void ReportBackgroundErrors(void *data) {
    auto *queue = static_cast<BackgroundErrorQueue *>(data);
    Qel_Interp *interp = queue->interp;
    Qel_Preserve(queue);
    queue->reporting = true;
    while (!queue->discarded && !Qel_InterpDeleted(interp)) {
        BackgroundErrorRecord *record = queue->first;
        if (!record) break;
        queue->first = record->next;
        if (!queue->first) queue->last = nullptr;
        if (record->interp) {
            Qel_Preserve(interp);
            int code = reportOne(interp, record);
            if (code == QEL_BREAK && !queue->discarded) {
                // A break from bgerror discards this interpreter's other errors.
                for (BackgroundErrorRecord *r = queue->first; r; r = r->next) r->interp = nullptr;
            }
            Qel_Release(interp); // may delete the interpreter, and so discard the queue
        }
        freeRecord(record);
    }
    queue->reporting = false;
    Qel_Release(queue);
}

void DiscardBackgroundErrors(void *data, Qel_Interp *) {
    auto *queue = static_cast<BackgroundErrorQueue *>(data);
    while (BackgroundErrorRecord *record = queue->first) {
        queue->first = record->next;
        freeRecord(record);
    }
    queue->last = nullptr;
    queue->discarded = true;
    Qel_CancelIdleCall(ReportBackgroundErrors, queue);
    Qel_EventuallyFree(queue, QEL_RESULT_DYNAMIC);
}

}  // namespace

void Qel_BackgroundError(Qel_Interp *interp) {
    // An interpreter stopped by a limit runs no script on the way out, bgerror included.
    if (QelLimitReached(QelAsInterp(interp))) {
        Qel_ResetResult(interp);
        return;
    }
    Qel_AddErrorInfo(interp, ""); // records the message in errorInfo if not yet done
    auto *record = static_cast<BackgroundErrorRecord *>(QelAlloc(sizeof(BackgroundErrorRecord)));
    record->interp = interp;
    record->message = held(QelGetResultValue(interp));
    Value *info = QelGetVarValue(interp, "errorInfo", nullptr, QEL_VAR_GLOBAL);
    record->errorInfo = held(info ? info : record->message);
    Value *code = QelGetVarValue(interp, "errorCode", nullptr, QEL_VAR_GLOBAL);
    record->errorCode = held(code ? code : QelNewTextValue(""));
    record->next = nullptr;

    auto *queue = static_cast<BackgroundErrorQueue *>(Qel_GetAssocData(interp, queueKey, nullptr));
    if (!queue) {
        queue = static_cast<BackgroundErrorQueue *>(QelAlloc(sizeof(BackgroundErrorQueue)));
        *queue = {interp, nullptr, nullptr, false, false};
        Qel_SetAssocData(interp, queueKey, DiscardBackgroundErrors, queue);
    }
    if (queue->first) {
        queue->last->next = record;
    } else {
        queue->first = record;
        if (!queue->reporting) Qel_DoWhenIdle(ReportBackgroundErrors, queue);
    }
    queue->last = record;
    Qel_ResetResult(interp);
}
