// Channels by name in each interpreter: the table kept as the association "qelIO",
// registration with reference counts, lookup, and the release of an interpreter's
// channels when it is deleted.
#include "channels/channel.h"
#include "channels/channels.h"
#include "events/events.h"

#include <cstring>

namespace {

constexpr const char *tableKey = "qelIO";

// Runs when the interpreter is deleted: its channels lose one reference each and close
// at zero, except the standard channels, which stay open for other interpreters.
void ReleaseInterpChannels(void *data, Qel_Interp *interp) {
    auto *table = static_cast<Qel_HashTable *>(data);
    Qel_HashCursor cursor;
    while (Qel_HashEntry *entry = Qel_FirstHashEntry(table, &cursor)) {
        auto chan = static_cast<Qel_Channel>(entry->value);
        QelRemoveInterpEventScripts(interp, chan);
        Qel_DeleteHashEntry(entry);
        if (--chan->refCount <= 0 && !QelIsStandardChannel(chan)) Qel_Close(interp, chan);
    }
    Qel_DeleteHashTable(table);
    delete table;
}

Qel_HashTable *InterpChannelTable(Qel_Interp *interp) {
    auto *table = static_cast<Qel_HashTable *>(Qel_GetAssocData(interp, tableKey, nullptr));
    if (table) return table;
    table = new Qel_HashTable;
    Qel_InitHashTable(table, QEL_KEYS_STRING);
    Qel_SetAssocData(interp, tableKey, ReleaseInterpChannels, table);
    for (int type : {QEL_STD_INPUT, QEL_STD_OUTPUT, QEL_STD_ERROR}) {
        if (Qel_Channel chan = Qel_GetStdChannel(type)) Qel_RegisterChannel(interp, chan);
    }
    return table;
}

// Takes the channel out of the interpreter's table, with its event scripts there, and
// drops the reference the table held; false if the interpreter did not have it.
bool forgetChannel(Qel_Interp *interp, Qel_Channel chan) {
    auto *table = static_cast<Qel_HashTable *>(Qel_GetAssocData(interp, tableKey, nullptr));
    Qel_HashEntry *entry = table ? Qel_FindHashEntry(table, chan->name.c_str()) : nullptr;
    if (!entry || entry->value != chan) return false;
    Qel_DeleteHashEntry(entry);
    QelRemoveInterpEventScripts(interp, chan);
    chan->refCount--;
    return true;
}

}  // namespace

void Qel_RegisterChannel(Qel_Interp *interp, Qel_Channel chan) {
    if (chan->name.empty()) Qel_Panic("Qel_RegisterChannel: channel without name");
    Qel_HashTable *table = InterpChannelTable(interp);
    int isNew;
    Qel_HashEntry *entry = Qel_CreateHashEntry(table, chan->name.c_str(), &isNew);
    if (isNew) {
        entry->value = chan;
        chan->refCount++;
    } else if (entry->value != chan) {
        Qel_Panic("Qel_RegisterChannel: duplicate channel names");
    }
}

int Qel_UnregisterChannel(Qel_Interp *interp, Qel_Channel chan) {
    if (!forgetChannel(interp, chan)) return QEL_OK;
    // Closing also runs the close callbacks of a channel whose background write is in
    // progress; the background writer then destroys it when it finishes.
    if (chan->refCount <= 0) return Qel_Close(interp, chan);
    return QEL_OK;
}

void QelReleaseStandardChannels(Qel_Interp *interp) {
    for (int type : {QEL_STD_INPUT, QEL_STD_OUTPUT, QEL_STD_ERROR}) {
        if (Qel_Channel chan = Qel_GetStdChannel(type)) forgetChannel(interp, chan);
    }
}

Qel_Channel Qel_GetChannel(Qel_Interp *interp, const char *name, int *modeOut) {
    const char *key = name;
    if (name[0] == 's' && name[1] == 't' && name[2] == 'd') { // on every puts and gets
        int type = 0;
        if (std::strcmp(name + 3, "in") == 0) type = QEL_STD_INPUT;
        else if (std::strcmp(name + 3, "out") == 0) type = QEL_STD_OUTPUT;
        else if (std::strcmp(name + 3, "err") == 0) type = QEL_STD_ERROR;
        Qel_Channel chan = type ? Qel_GetStdChannel(type) : nullptr;
        if (chan) key = chan->name.c_str();
    }
    Qel_HashEntry *entry = Qel_FindHashEntry(InterpChannelTable(interp), key);
    if (!entry) {
        Qel_AppendResult(interp, "can not find channel named \"", name, "\"", nullptr);
        return nullptr;
    }
    auto chan = static_cast<Qel_Channel>(entry->value);
    if (modeOut) *modeOut = static_cast<int>(chan->flags & (QEL_MASK_READ | QEL_MASK_WRITE));
    return chan;
}

namespace {

void WriteOnStandardError(const char *text) {
    Qel_Channel errorChannel = Qel_GetStdChannel(QEL_STD_ERROR);
    if (!errorChannel) return;
    Qel_Write(errorChannel, text, -1);
    Qel_Flush(errorChannel);
}

}  // namespace

void QelSetupChannels(Qel_Interp *interp) {
    InterpChannelTable(interp); // made with the standard channels in it
    qelReportUnhandledError = WriteOnStandardError;
}
