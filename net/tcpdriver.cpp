// The "tcp" channel driver: connected sockets read and written through the channel
// layer, listening sockets that only accept, the completion of asynchronous
// connects, and the -peername and -sockname options.
#include "net/address.h"
#include "net/tcp.h"
#include "events/events.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int descriptorOf(const SocketChannelData *data) {
    return static_cast<int>(Qel_GetFileInfo(data->socketFile, nullptr));
}

int setNonBlocking(int fd, bool on) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    flags = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return fcntl(fd, F_SETFL, flags) < 0 ? errno : 0;
}

int SocketSetMode(void *instance, int mode) {
    auto *data = static_cast<SocketChannelData *>(instance);
    bool noWait = mode != QEL_BLOCK_MODE_WAIT;
    // A listening socket stays non-blocking, so that an accept whose connection went
    // away before it could be taken never stops the event loop.
    if (!data->listening) {
        if (int error = setNonBlocking(descriptorOf(data), noWait)) return error;
    }
    if (noWait) data->socketFlags |= QEL_SOCKET_NO_WAIT;
    else data->socketFlags &= ~QEL_SOCKET_NO_WAIT;
    return 0;
}

// Completes a pending asynchronous connect before a read or write: true once
// connected. In non-blocking mode a connect still under way fails with EAGAIN, which
// the channel layer takes as "would block"; a connect that failed gives its error.
bool FinishConnect(SocketChannelData *data, int *errorOut) {
    if (!(data->socketFlags & QEL_SOCKET_CONNECTING)) return true;
    bool noWait = data->socketFlags & QEL_SOCKET_NO_WAIT;
    int fd = descriptorOf(data);
    int ready =
        QelWaitForFile(data->socketFile, QEL_MASK_WRITE | QEL_MASK_EXCEPTION, noWait ? 0 : -1);
    if (!noWait) setNonBlocking(fd, false); // the asynchronous connect had set it
    if (!(ready & (QEL_MASK_WRITE | QEL_MASK_EXCEPTION))) {
        *errorOut = errno = EAGAIN;
        return false;
    }
    data->socketFlags &= ~QEL_SOCKET_CONNECTING;
    // A failed connect also shows as writable; the socket keeps the reason.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
    if (error == 0 && (ready & QEL_MASK_EXCEPTION)) error = ECONNREFUSED;
    if (error != 0) {
        *errorOut = errno = error;
        return false;
    }
    return true;
}

int SocketRead(void *instance, char *buffer, int count, int *errorOut) {
    auto *data = static_cast<SocketChannelData *>(instance);
    *errorOut = 0;
    if (!FinishConnect(data, errorOut)) return -1;
    ssize_t got = recv(descriptorOf(data), buffer, count, 0);
    if (got >= 0) return static_cast<int>(got);
    if (errno == ECONNRESET) return 0; // a reset connection ends like a closed one
    *errorOut = errno;
    return -1;
}

int SocketWrite(void *instance, const char *bytes, int count, int *errorOut) {
    auto *data = static_cast<SocketChannelData *>(instance);
    *errorOut = 0;
    if (!FinishConnect(data, errorOut)) return -1;
    // A peer that has gone gives EPIPE here instead of a signal that ends the process.
    ssize_t done = send(descriptorOf(data), bytes, count, MSG_NOSIGNAL);
    if (done < 0) *errorOut = errno;
    return static_cast<int>(done);
}

int SocketDriverClose(void *instance, Qel_Interp *) {
    auto *data = static_cast<SocketChannelData *>(instance);
    int fd = descriptorOf(data);
    Qel_DeleteFileHandler(data->socketFile); // a server's accept handler
    if (data->resumeTimer) Qel_DeleteTimerHandler(data->resumeTimer);
    Qel_FreeFile(data->socketFile);
    delete data;
    return close(fd) < 0 ? errno : 0;
}

// "-peername" and "-sockname", matched by their second character and as a prefix of
// at least two characters; with no name both, each as a sublist.
int SocketGetOption(void *instance, const char *name, Qel_DString *ds) {
    auto *data = static_cast<SocketChannelData *>(instance);
    size_t length = name ? std::strlen(name) : 0;
    auto named = [&](const char *option) {
        return length >= 2 && name[1] == option[1] && std::strncmp(name, option, length) == 0;
    };
    bool all = length == 0;
    bool found = false;
    using Query = int (*)(int, sockaddr *, socklen_t *);
    static const struct {
        const char *option;
        Query query;
    } sides[] = {{"-peername", getpeername}, {"-sockname", getsockname}};
    for (const auto &side : sides) {
        if (!all && !named(side.option)) continue;
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (side.query(descriptorOf(data), reinterpret_cast<sockaddr *>(&address), &size) < 0 ||
            address.sin_family != AF_INET) {
            continue; // a listening socket has no peer
        }
        found = true;
        if (all) {
            Qel_DStringAppendElement(ds, side.option);
            Qel_DStringStartSublist(ds);
        }
        QelAppendAddressParts(ds, address);
        if (all) Qel_DStringEndSublist(ds);
    }
    if (all || found) return QEL_OK;
    errno = EINVAL;
    return QEL_ERROR;
}

void SocketWatch(void *instance, int mask) {
    Qel_WatchFile(static_cast<SocketChannelData *>(instance)->socketFile, mask);
}

int SocketReadyCheck(void *instance, int mask) {
    return Qel_FileReady(static_cast<SocketChannelData *>(instance)->socketFile, mask);
}

Qel_File SocketForDirection(void *instance, int) {
    return static_cast<SocketChannelData *>(instance)->socketFile;
}

const Qel_ChannelType tcpChannelDriver = {
    "tcp",           SocketSetMode,    SocketDriverClose, SocketRead,
    SocketWrite,     nullptr,          nullptr,           SocketGetOption,
    SocketWatch,     SocketReadyCheck, SocketForDirection,
};

}  // namespace

Qel_Channel QelNewSocketChannel(Qel_Interp *interp, SocketChannelData *data, int mask) {
    std::string name = "sock" + std::to_string(descriptorOf(data));
    Qel_Channel chan = Qel_CreateChannel(&tcpChannelDriver, name.c_str(), data, mask);
    if (mask && Qel_SetChannelOption(interp, chan, "-translation", "auto crlf") != QEL_OK) {
        Qel_Close(nullptr, chan);
        return nullptr;
    }
    return chan;
}
