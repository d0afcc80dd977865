// fileevent scripts: at most one per interpreter, channel and direction, each run at
// global level by its own channel handler when the channel is ready, and removed with
// a background error when it fails. Also the `fileevent` command that manages them.
#include "channels/channel.h"
#include "channels/channels.h"
#include "platform/nulwords.h"

#include <cstring>
#include <utility>

struct EventScriptRecord {
    Qel_Channel chan;
    Value *script; // held; a running script holds it too, so it survives replacement
    Qel_Interp *interp;
    int mask;      // QEL_MASK_READ or QEL_MASK_WRITE
    EventScriptRecord *next;
};

namespace {

Value *held(Value *script) {
    QelHoldValue(script);
    return script;
}

EventScriptRecord **linkTo(Qel_Interp *interp, Qel_Channel chan, int mask) {
    EventScriptRecord **link = &chan->eventScripts;
    while (*link && !((*link)->interp == interp && (*link)->mask == mask)) link = &(*link)->next;
    return link;
}

void RemoveEventScript(Qel_Interp *interp, Qel_Channel chan, int mask);

// Everything it needs is taken out of the record and preserved first: the script may
// replace or remove itself, close its channel or delete its interpreter.
void RunEventScript(void *data, int) {
    auto *record = static_cast<EventScriptRecord *>(data);
    Qel_Channel chan = record->chan;
    Value *script = held(record->script);
    Qel_Interp *interp = record->interp;
    int mask = record->mask;
    Qel_Preserve(chan);
    Qel_Preserve(interp);
    if (QelGlobalEvalValue(interp, script) != QEL_OK) {
        // Removed first, so that a broken script runs only once.
        RemoveEventScript(interp, chan, mask);
        Qel_BackgroundError(interp);
    }
    Qel_Release(interp);
    QelReleaseValueHold(script);
    Qel_Release(chan);
}

void SetEventScript(Qel_Interp *interp, Qel_Channel chan, int mask, Value *script) {
    if (EventScriptRecord *record = *linkTo(interp, chan, mask)) {
        QelReleaseValueHold(record->script);
        record->script = held(script);
        return;
    }
    auto *record = new EventScriptRecord{chan, held(script), interp, mask, chan->eventScripts};
    chan->eventScripts = record;
    Qel_CreateChannelHandler(chan, mask, RunEventScript, record);
}

void RemoveEventScript(Qel_Interp *interp, Qel_Channel chan, int mask) {
    EventScriptRecord **link = linkTo(interp, chan, mask);
    EventScriptRecord *record = *link;
    if (!record) return;
    *link = record->next;
    Qel_DeleteChannelHandler(chan, RunEventScript, record);
    QelReleaseValueHold(record->script);
    delete record;
}

// The result holds the script, which may be replaced before the result is used.
void ReportEventScript(Qel_Interp *interp, Qel_Channel chan, int mask) {
    if (EventScriptRecord *record = *linkTo(interp, chan, mask)) {
        QelSetResultValue(interp, record->script);
    }
}

// QEL_MASK_READ or QEL_MASK_WRITE for a prefix of "readable" or "writable"; 0 if neither.
int eventMask(const char *word) {
    size_t length = std::strlen(word);
    for (auto [name, mask] : {std::pair{"readable", QEL_MASK_READ}, {"writable", QEL_MASK_WRITE}}) {
        if (word[0] == name[0] && length <= std::strlen(name) &&
            std::strncmp(word, name, length) == 0) {
            return mask;
        }
    }
    return 0;
}

}  // namespace

void QelRemoveInterpEventScripts(Qel_Interp *interp, Qel_Channel chan) {
    RemoveEventScript(interp, chan, QEL_MASK_READ);
    RemoveEventScript(interp, chan, QEL_MASK_WRITE);
}

void QelFreeEventScripts(Qel_Channel chan) {
    while (EventScriptRecord *record = chan->eventScripts) {
        chan->eventScripts = record->next;
        QelReleaseValueHold(record->script);
        delete record;
    }
}

// The script keeps every byte of its word, NULs included.
int Qel_FileEventCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc != 3 && objc != 4) {
        Qel_AppendResult(interp, "wrong # args: must be \"", QelValueText(objv[0]),
                         " channelId event ?script?", nullptr);
        return QEL_ERROR;
    }
    const char *event = QelValueText(objv[2]);
    int mask = eventMask(event);
    if (!mask) {
        Qel_AppendResult(interp, "bad event name \"", event, "\": must be readable or writable",
                         nullptr);
        return QEL_ERROR;
    }
    if (QelHoldsNul(objv[1])) return QelNulChannelFailure(interp, objv[1]);
    int mode;
    Qel_Channel chan = Qel_GetChannel(interp, QelValueText(objv[1]), &mode);
    if (!chan) return QEL_ERROR;
    if (!(mode & mask)) {
        Qel_AppendResult(interp, "channel is not ",
                         mask == QEL_MASK_READ ? "readable" : "writable", nullptr);
        return QEL_ERROR;
    }
    if (objc == 3) {
        ReportEventScript(interp, chan, mask);
    } else if (QelValueLength(objv[3]) > 0) {
        SetEventScript(interp, chan, mask, objv[3]);
    } else {
        RemoveEventScript(interp, chan, mask);
    }
    return QEL_OK;
}
