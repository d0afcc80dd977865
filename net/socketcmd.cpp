// The `socket` command: client channels, and server channels whose accept script runs
// for every connection with the new channel, the peer's address and its port.
#include "net/tcp.h"
#include "net/net.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One per `socket -server` channel, kept in its interpreter's table so that deleting
// the interpreter can tell every server it is gone.
struct AcceptScriptRecord {
    char *script;         // owned copy
    Qel_Interp *interp;   // null once the interpreter is deleted
    Qel_HashTable *table; // the interpreter's table of records, while it lives: kept
                          // here as an interpreter being destroyed has no associations
                          // left to look it up by
};

constexpr const char *tableKey = "qelTCPAcceptCallbacks";

char *copyOf(const char *text) {
    size_t length = std::strlen(text) + 1;
    return static_cast<char *>(std::memcpy(QelAlloc(length), text, length));
}

// Servers that outlive their interpreter refuse connections by closing them.
void ForgetAcceptInterp(void *data, Qel_Interp *) {
    auto *table = static_cast<Qel_HashTable *>(data);
    Qel_HashCursor cursor;
    for (Qel_HashEntry *entry = Qel_FirstHashEntry(table, &cursor); entry;
         entry = Qel_NextHashEntry(&cursor)) {
        auto *record = static_cast<AcceptScriptRecord *>(entry->value);
        record->interp = nullptr;
        record->table = nullptr;
    }
    Qel_DeleteHashTable(table);
    delete table;
}

void registerRecord(Qel_Interp *interp, AcceptScriptRecord *record) {
    auto *table = static_cast<Qel_HashTable *>(Qel_GetAssocData(interp, tableKey, nullptr));
    if (!table) {
        table = new Qel_HashTable;
        Qel_InitHashTable(table, QEL_KEYS_WORD);
        Qel_SetAssocData(interp, tableKey, ForgetAcceptInterp, table);
    }
    int isNew;
    Qel_HashEntry *entry =
        Qel_CreateHashEntry(table, reinterpret_cast<const char *>(record), &isNew);
    if (!isNew) Qel_Panic("RegisterTcpServerCleanup: damaged accept record table");
    entry->value = record;
    record->table = table;
}

// The server channel's close callback.
void ReleaseAcceptScript(void *data) {
    auto *record = static_cast<AcceptScriptRecord *>(data);
    if (record->table) {
        Qel_HashEntry *entry =
            Qel_FindHashEntry(record->table, reinterpret_cast<const char *>(record));
        if (entry) Qel_DeleteHashEntry(entry);
    }
    QelFree(record->script);
    delete record;
}

// Evaluates the script at global level with the channel name, the peer's address and
// port appended as words. Global level, as for every other script run from the event
// loop: the frame that happened to enter the loop is no business of the script's. The
// script may close the server (and so free the record), the new channel or the
// interpreter: all three are held or copied first.
void RunAcceptScript(void *data, Qel_Channel chan, const char *address, int port) {
    auto *record = static_cast<AcceptScriptRecord *>(data);
    Qel_Interp *interp = record->interp;
    if (!interp) {
        Qel_Close(nullptr, chan);
        return;
    }
    std::string command = record->script;
    Qel_Preserve(interp);
    Qel_Preserve(chan);
    Qel_RegisterChannel(interp, chan);
    char portText[16];
    std::snprintf(portText, sizeof portText, "%d", port);
    const char *words[] = {Qel_GetChannelName(chan), address, portText};
    for (const char *word : words) {
        command += ' ';
        command += word;
    }
    if (Qel_GlobalEval(interp, command.c_str()) != QEL_OK) {
        Qel_BackgroundError(interp);
        Qel_UnregisterChannel(interp, chan);
    }
    Qel_Release(chan);
    Qel_Release(interp);
}

// A server short of descriptors tells its interpreter once, as a background error.
void ReportAcceptShortage(void *data, int error) {
    auto *record = static_cast<AcceptScriptRecord *>(data);
    Qel_Interp *interp = record->interp;
    if (!interp) return;
    Qel_Preserve(interp);
    Qel_ResetResult(interp);
    errno = error;
    Qel_AppendResult(interp, "couldn't accept connection: ", Qel_PosixError(interp), nullptr);
    Qel_BackgroundError(interp);
    Qel_Release(interp);
}

int socketUsage(Qel_Interp *interp, const char *command) {
    Qel_AppendResult(interp, "wrong # args: should be either:\n", command,
                     " ?-myaddr addr? ?-myport myport? ?-async? host port\n", command,
                     " -server command ?-myaddr addr? port", nullptr);
    return QEL_ERROR;
}

int fail(Qel_Interp *interp, const char *message) {
    Qel_AppendResult(interp, message, nullptr);
    return QEL_ERROR;
}

}  // namespace

int Qel_SocketCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    const char *script = nullptr, *myaddr = nullptr;
    int myport = 0;
    bool async = false;
    int a = 1;
    for (; a < argc && argv[a][0] == '-'; a++) {
        const char *option = argv[a];
        if (std::strcmp(option, "-async") == 0) {
            if (script) return fail(interp, "cannot set -async option for server sockets");
            async = true;
        } else if (std::strcmp(option, "-myaddr") == 0) {
            if (++a >= argc) return fail(interp, "no argument given for -myaddr option");
            myaddr = argv[a];
        } else if (std::strcmp(option, "-myport") == 0) {
            if (++a >= argc) return fail(interp, "no argument given for -myport option");
            if (QelSockGetPort(interp, argv[a], "tcp", &myport) != QEL_OK) return QEL_ERROR;
        } else if (std::strcmp(option, "-server") == 0) {
            if (async) return fail(interp, "cannot set -async option for server sockets");
            if (++a >= argc) return fail(interp, "no argument given for -server option");
            script = argv[a];
        } else {
            Qel_AppendResult(interp, "bad option \"", option,
                             "\", must be -async, -myaddr, -myport, or -server", nullptr);
            return QEL_ERROR;
        }
    }
    const char *host = nullptr;
    if (script) {
        if (myport != 0) return fail(interp, "Option -myport is not valid for servers");
        host = myaddr;
    } else if (a < argc) {
        host = argv[a++];
    }
    if (a != argc - 1 || (!script && !host)) return socketUsage(interp, argv[0]);
    int port;
    if (QelSockGetPort(interp, argv[a], "tcp", &port) != QEL_OK) return QEL_ERROR;

    Qel_Channel chan;
    if (script) {
        auto *record = new AcceptScriptRecord{copyOf(script), interp, nullptr};
        chan = Qel_OpenTcpServer(interp, port, host, RunAcceptScript, record);
        if (!chan) {
            QelFree(record->script);
            delete record;
            return QEL_ERROR;
        }
        registerRecord(interp, record);
        Qel_CreateCloseHandler(chan, ReleaseAcceptScript, record);
        static_cast<SocketChannelData *>(Qel_GetChannelInstanceData(chan))->acceptFailed =
            ReportAcceptShortage;
    } else {
        chan = Qel_OpenTcpClient(interp, port, host, myaddr, myport, async);
        if (!chan) return QEL_ERROR;
    }
    Qel_RegisterChannel(interp, chan);
    Qel_SetResult(interp, const_cast<char *>(Qel_GetChannelName(chan)), QEL_RESULT_VOLATILE);
    return QEL_OK;
}
