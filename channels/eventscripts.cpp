// fileevent scripts: at most one per interpreter, channel and direction, each run at
// global level by its own channel handler when the channel is ready, and removed with
// a background error when it fails. Also the `fileevent` command that manages them.
#include "channels/channel.h"
#include "channels/channels.h"

#include <cstring>
#include <utility>

struct EventScriptRecord {
    Qel_Channel chan;
    char *script; // owned copy; released with Qel_EventuallyFree, as it may be running
    Qel_Interp *interp;
    int mask;     // QEL_MASK_READ or QEL_MASK_WRITE
    EventScriptRecord *next;
};

namespace {

char *copyOf(const char *text) {
    size_t length = std::strlen(text) + 1;
    return static_cast<char *>(std::memcpy(QelAlloc(length), text, length));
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
    char *script = record->script;
    Qel_Interp *interp = record->interp;
    int mask = record->mask;
    Qel_Preserve(chan);
    Qel_Preserve(script);
    Qel_Preserve(interp);
    if (Qel_GlobalEval(interp, script) != QEL_OK) {
        // Removed first, so that a broken script runs only once.
        RemoveEventScript(interp, chan, mask);
        Qel_BackgroundError(interp);
    }
    Qel_Release(interp);
    Qel_Release(script);
    Qel_Release(chan);
}

void SetEventScript(Qel_Interp *interp, Qel_Channel chan, int mask, const char *script) {
    if (EventScriptRecord *record = *linkTo(interp, chan, mask)) {
        Qel_EventuallyFree(record->script, QEL_RESULT_DYNAMIC);
        record->script = copyOf(script);
        return;
    }
    auto *record = new EventScriptRecord{chan, copyOf(script), interp, mask, chan->eventScripts};
    chan->eventScripts = record;
    Qel_CreateChannelHandler(chan, mask, RunEventScript, record);
}

void RemoveEventScript(Qel_Interp *interp, Qel_Channel chan, int mask) {
    EventScriptRecord **link = linkTo(interp, chan, mask);
    EventScriptRecord *record = *link;
    if (!record) return;
    *link = record->next;
    Qel_DeleteChannelHandler(chan, RunEventScript, record);
    Qel_EventuallyFree(record->script, QEL_RESULT_DYNAMIC);
    delete record;
}

// The result is a copy: the record's script may be gone before the result is used.
void ReportEventScript(Qel_Interp *interp, Qel_Channel chan, int mask) {
    if (EventScriptRecord *record = *linkTo(interp, chan, mask)) {
        Qel_SetResult(interp, record->script, QEL_RESULT_VOLATILE);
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
        Qel_EventuallyFree(record->script, QEL_RESULT_DYNAMIC);
        delete record;
    }
}

int Qel_FileEventCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 3 && argc != 4) {
        Qel_AppendResult(interp, "wrong # args: must be \"", argv[0], " channelId event ?script?",
                         nullptr);
        return QEL_ERROR;
    }
    int mask = eventMask(argv[2]);
    if (!mask) {
        Qel_AppendResult(interp, "bad event name \"", argv[2], "\": must be readable or writable",
                         nullptr);
        return QEL_ERROR;
    }
    int mode;
    Qel_Channel chan = Qel_GetChannel(interp, argv[1], &mode);
    if (!chan) return QEL_ERROR;
    if (!(mode & mask)) {
        Qel_AppendResult(interp, "channel is not ",
                         mask == QEL_MASK_READ ? "readable" : "writable", nullptr);
        return QEL_ERROR;
    }
    if (argc == 3) {
        ReportEventScript(interp, chan, mask);
    } else if (argv[3][0]) {
        SetEventScript(interp, chan, mask, argv[3]);
    } else {
        RemoveEventScript(interp, chan, mask);
    }
    return QEL_OK;
}
