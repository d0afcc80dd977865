// The after command: sleeps, or schedules scripts on timers or for when the event
// loop is idle, and cancels and lists them. Each interpreter keeps its pending
// scripts in an AfterState under "qelAfter". A script is kept as its value, so
// that every byte of it runs.
#include "core/core.h"
#include "core/list.h"
#include "events/events.h"
#include "events/commandwait.h"
#include "events/timeval.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct AfterState;

// One scheduled script. It stays on its owner's pending list until it runs or is cancelled, and it
// keeps one hold on the script for that whole time. Its address is also the data handed to the
// timer or idle call, so it must not be freed while either could still fire.
struct AfterRecord {
    AfterState *owner;
    Value *script; // held
    unsigned afterId;
    Qel_TimerHandle timerHandle; // null for an idle script
    AfterRecord *next;
};

struct AfterState {
    Qel_Interp *interp;
    AfterRecord *pending; // newest first
};

unsigned nextAfterId = 1; // shared by all interpreters; ids are never reused

const char *const afterKey = "qelAfter";

// Walks the links rather than the records, so removing the head needs no special case. A record
// that is not on the list leaves the list as it was. Nothing is freed here.
void unlinkRecord(AfterRecord *record) {
    for (AfterRecord **link = &record->owner->pending; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            return;
        }
    }
}

// Does not touch the owner or its list, so the record must be unlinked first or the list would
// keep a dangling pointer.
void freeRecord(AfterRecord *record) {
    QelReleaseValueHold(record->script);
    QelFree(record);
}

void RunAfterScript(void *data) {
    auto *record = static_cast<AfterRecord *>(data);
    Qel_Interp *interp = record->owner->interp;
    // Unlinked before the script runs: an "after cancel" inside the script, or the deletion of the
    // interpreter, then cannot find this record and free it while it is still in use below.
    unlinkRecord(record);
    // The script may delete its own interpreter; this keeps the memory valid for the error calls
    // that follow.
    Qel_Preserve(interp);
    int code = QelGlobalEvalValue(interp, record->script);
    if (code != QEL_OK) {
        Qel_AddErrorInfo(interp, "\n    (\"after\" script)");
        Qel_BackgroundError(interp);
    }
    Qel_Release(interp);
    // The owner may already be freed if the interpreter went away, which is harmless because only
    // the record and its script are used here.
    freeRecord(record);
}

void cancelRecord(AfterRecord *record) {
    // The null handle tells an idle script from a timer. An idle call has no handle, so it is
    // named by the same procedure and record it was scheduled with.
    if (record->timerHandle) Qel_DeleteTimerHandler(record->timerHandle);
    else Qel_CancelIdleCall(RunAfterScript, record);
    unlinkRecord(record);
    freeRecord(record);
}

void ReleaseAfterState(void *data, Qel_Interp *) {
    // Each cancelRecord unlinks the head, so the loop ends when the list is empty. The state goes
    // last, since unlinking reads it through the record's owner.
    auto *state = static_cast<AfterState *>(data);
    while (AfterRecord *record = state->pending) cancelRecord(record);
    QelFree(state);
}

// The state of this interpreter, made on first use and from then on handed to the
// command as its data.
AfterState *stateFor(Qel_Interp *interp, const char *name) {
    auto *state = static_cast<AfterState *>(Qel_GetAssocData(interp, afterKey, nullptr));
    if (!state) {
        state = static_cast<AfterState *>(QelAlloc(sizeof(AfterState)));
        *state = {interp, nullptr};
        Qel_SetAssocData(interp, afterKey, ReleaseAfterState, state);
    }
    Qel_CommandInfo info;
    // The state is installed only if the name still leads to this command and carries no data yet;
    // another command now under that name is left alone. Later calls then get the state as data
    // and skip this lookup.
    if (Qel_GetCommandInfo(interp, name, &info) &&
        info.procedure == QelStringEntry<Qel_AfterCmd> && !info.procedureData) {
        info.procedureData = state;
        Qel_SetCommandInfo(interp, name, &info);
    }
    return state;
}

// The script of words[0..count-1], held: the one word itself, or the words
// concatenated.
Value *scriptOf(int count, Value *const words[]) {
    Value *script = count == 1 ? words[0] : QelConcatValues(count, words);
    // The hold passes to the caller: newRecord leaves it to freeRecord, while afterCancel lets go
    // of it itself.
    QelHoldValue(script);
    return script;
}

bool sameBytes(Value *a, Value *b) {
    size_t length = QelValueLength(a);
    return length == QelValueLength(b) &&
           std::memcmp(QelValueText(a), QelValueText(b), length) == 0;
}

AfterRecord *newRecord(AfterState *state, int count, Value *const words[]) {
    auto *record = static_cast<AfterRecord *>(QelAlloc(sizeof(AfterRecord)));
    *record = {state, scriptOf(count, words), nextAfterId++, nullptr, state->pending};
    state->pending = record;
    return record;
}

void setIdResult(Qel_Interp *interp, unsigned id) {
    char text[32];
    std::snprintf(text, sizeof text, "after#%u", id);
    Qel_SetResult(interp, text, QEL_RESULT_VOLATILE);
}

// The record named by "after#N" exactly, or null.
AfterRecord *findById(AfterState *state, Value *name) {
    const char *text = QelValueText(name);
    // Without the digit test strtoul would also accept a space or a sign, as in "after# 5" or
    // "after#-1".
    if (std::strncmp(text, "after#", 6) != 0 || !QelIsDigit(text[6])) {
        return nullptr;
    }
    char *end;
    unsigned long id = std::strtoul(text + 6, &end, 10);
    // The number must reach the end of the word by its counted length, so both "after#12x" and
    // "after#12" followed by a NUL and more bytes are refused.
    if (end != text + QelValueLength(name)) return nullptr;
    for (AfterRecord *record = state->pending; record; record = record->next) {
        if (record->afterId == id) return record;
    }
    return nullptr;
}

int afterDelay(Qel_Interp *interp, AfterState *state, int objc, Value *const objv[]) {
    int ms;
    if (QelGetIntFromValue(interp, objv[1], &ms) != QEL_OK) return QEL_ERROR;
    if (ms < 0) ms = 0;
    if (objc == 2) {
        // A time limit over the interpreter ends the sleep at its deadline, and a
        // marked handler that fails the command ends it at once.
        long left = QelLimitTimeLeft();
        Qel_TimeValue now;
        QelpGetTime(&now);
        // With ms 5000 and 1200 left, the sleep ends after 1200; a negative time left leaves ms as
        // it is.
        const Qel_TimeValue wake = QelTimeAfter(now, left >= 0 && left < ms ? left : ms);
        CommandWait waiting;
        // The wake time is absolute, so sleeping again after an interruption does not lengthen the
        // total delay.
        while (!QelSleepUntil(wake, true)) {
            if (int code = waiting.Interrupted(interp); code != QEL_OK) return code;
        }
        // A sleep cut short at the deadline must not simply report success, so the limit check
        // supplies the completion code.
        return QelLimitCheck(QelAsInterp(interp), false);
    }
    AfterRecord *record = newRecord(state, objc - 2, objv + 2);
    record->timerHandle = Qel_CreateTimerHandler(ms, RunAfterScript, record);
    setIdResult(interp, record->afterId);
    return QEL_OK;
}

int afterCancel(Qel_Interp *interp, AfterState *state, int objc, Value *const objv[]) {
    if (objc < 3) return QelWrongArgs(interp, QelValueText(objv[0]), " cancel id|command");
    Value *text = scriptOf(objc - 2, objv + 2);
    AfterRecord *found = nullptr;
    // Script text is tried before the id, so a pending script that reads "after#3" wins over the
    // record with that id. Among equal scripts the newest is cancelled, and only that one. No
    // match at all is still QEL_OK.
    for (AfterRecord *record = state->pending; record && !found; record = record->next) {
        if (sameBytes(record->script, text)) found = record;
    }
    if (!found) found = findById(state, text);
    QelReleaseValueHold(text);
    if (found) cancelRecord(found);
    return QEL_OK;
}

int afterIdle(Qel_Interp *interp, AfterState *state, int objc, Value *const objv[]) {
    if (objc < 3) return QelWrongArgs(interp, QelValueText(objv[0]), " idle script script ...");
    AfterRecord *record = newRecord(state, objc - 2, objv + 2);
    Qel_DoWhenIdle(RunAfterScript, record);
    setIdResult(interp, record->afterId);
    return QEL_OK;
}

int afterInfo(Qel_Interp *interp, AfterState *state, int objc, Value *const objv[]) {
    if (objc == 2) {
        char text[32];
        for (AfterRecord *record = state->pending; record; record = record->next) {
            std::snprintf(text, sizeof text, "after#%u", record->afterId);
            Qel_AppendElement(interp, text);
        }
        return QEL_OK;
    }
    if (objc != 3) return QelWrongArgs(interp, QelValueText(objv[0]), " info ?id?");
    AfterRecord *record = findById(state, objv[2]);
    if (!record) {
        Qel_AppendResult(interp, "event \"", QelValueText(objv[2]), "\" doesn't exist", nullptr);
        return QEL_ERROR;
    }
    // The new list holds its elements, so the script is shared with the record and the result
    // stays valid after the record is freed.
    Value *items[] = {record->script, QelNewTextValue(record->timerHandle ? "timer" : "idle")};
    QelSetResultValue(interp, QelNewListValue(2, items));
    return QEL_OK;
}

}  // namespace

int Qel_AfterCmd(void *data, Qel_Interp *interp, int objc, Value *const objv[]) {
    const char *argv0 = QelValueText(objv[0]);
    if (objc < 2) return QelWrongArgs(interp, argv0, " option ?arg arg ...?");
    auto *state = data ? static_cast<AfterState *>(data) : stateFor(interp, argv0);
    const char *word = QelValueText(objv[1]);
    size_t length = QelValueLength(objv[1]);
    // Only the first character is tested: "10x" goes to afterDelay and fails there as an integer,
    // while "-5" falls through to the bad argument message.
    if (QelIsDigit(word[0])) {
        return afterDelay(interp, state, objc, objv);
    }
    if (QelMatchesOption(word, length, "cancel", 0)) return afterCancel(interp, state, objc, objv);
    if (QelMatchesOption(word, length, "idle", 2)) return afterIdle(interp, state, objc, objv);
    if (QelMatchesOption(word, length, "info", 2)) return afterInfo(interp, state, objc, objv);
    Qel_AppendResult(interp, "bad argument \"", word,
                     "\": must be cancel, idle, info, or a number", nullptr);
    return QEL_ERROR;
}
