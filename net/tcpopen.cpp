// Making socket channels: clients that connect (at once or in the background),
// channels around sockets connected elsewhere, and servers whose listening socket
// accepts connections from the event loop and hands each to an accept procedure.
#include "net/address.h"
#include "net/tcp.h"
#include "net/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int minimumBufferSize = 4096;
constexpr int listenBacklog = 100;
// How long a server short of descriptors leaves waiting connections alone.
constexpr int shortageBackoffMs = 100;

void setReuseAddress(int fd) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int addNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A socket listening on, or connected (or connecting) to, host and port; null with
// "couldn't open socket: " and the error in interp (when given). Every socket is
// close-on-exec, so no child process inherits a connection.
SocketChannelData *OpenSocket(Qel_Interp *interp, int port, const char *host, bool server,
                              const char *myaddr, int myport, bool async) {
    sockaddr_in address, local;
    bool bindLocal = !server && (myaddr || myport != 0);
    int fd = -1;
    bool connecting = false;
    bool ok = QelFillSocketAddress(&address, host, port) &&
              (!bindLocal || QelFillSocketAddress(&local, myaddr, myport)) &&
              (fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) >= 0;
    if (ok) {
        QelSockMinimumBuffers(fd, minimumBufferSize);
        if (server) {
            setReuseAddress(fd);
            // Readiness says a connection is waiting; by the time accept runs it may have
            // gone, and a blocking accept would then wait for the next one.
            ok = addNonBlocking(fd) == 0 &&
                 bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                 listen(fd, listenBacklog) == 0;
        } else {
            if (bindLocal) {
                setReuseAddress(fd);
                ok = bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
            }
            if (ok && async) ok = addNonBlocking(fd) == 0;
            if (ok && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                // Interrupted, the connect goes on by itself; either way the first read
                // or write waits for it.
                connecting = errno == EINPROGRESS || errno == EINTR;
                ok = connecting;
            } else if (ok && async) {
                // Connected at once: the channel starts in blocking mode like any other.
                ok = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
            }
        }
    }
    if (!ok) {
        int error = errno;
        if (fd >= 0) close(fd);
        errno = error;
        if (interp) {
            Qel_AppendResult(interp, "couldn't open socket: ", Qel_PosixError(interp), nullptr);
        }
        return nullptr;
    }
    auto *data = new SocketChannelData;
    data->socketFlags = connecting ? QEL_SOCKET_CONNECTING : 0;
    data->socketFile = Qel_GetFile(static_cast<uintptr_t>(fd), QEL_FILE_DESCRIPTOR);
    data->listening = server;
    return data;
}

bool outOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

void AcceptConnection(void *instance, int);

void ResumeAccepting(void *instance) {
    auto *server = static_cast<SocketChannelData *>(instance);
    server->resumeTimer = nullptr;
    Qel_CreateFileHandler(server->socketFile, QEL_MASK_READ, AcceptConnection, server);
}

// A connection is waiting but no descriptor is left to take it: the socket would
// stay readable and the loop spin, so it is left unwatched for a while (the
// connections the server has keep being served), and the shortage is told once.
void BackOff(SocketChannelData *server, int error) {
    Qel_DeleteFileHandler(server->socketFile);
    server->resumeTimer = Qel_CreateTimerHandler(shortageBackoffMs, ResumeAccepting, server);
    if (server->shortageReported || !server->acceptFailed) return;
    server->shortageReported = true;
    // The report may close the server: nothing of it is used after the call.
    server->acceptFailed(server->acceptData, error);
}

// The listening socket's file handler: takes one waiting connection. The peer's
// address is the one the system reports for the connection, never anything the peer
// says about itself. Other failures drop the connection silently.
void AcceptConnection(void *instance, int) {
    auto *server = static_cast<SocketChannelData *>(instance);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = accept4(static_cast<int>(Qel_GetFileInfo(server->socketFile, nullptr)),
                     reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
        if (outOfDescriptors(errno)) BackOff(server, errno);
        return;
    }
    server->shortageReported = false;
    auto *data = new SocketChannelData;
    data->socketFile = Qel_GetFile(static_cast<uintptr_t>(fd), QEL_FILE_DESCRIPTOR);
    Qel_Channel chan = QelNewSocketChannel(nullptr, data, QEL_MASK_READ | QEL_MASK_WRITE);
    if (!chan) return;
    if (server->acceptProc) {
        char dotted[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted);
        // The procedure may close the server: nothing of it is used after the call.
        server->acceptProc(server->acceptData, chan, dotted, ntohs(peer.sin_port));
    }
}

}  // namespace

int QelSockMinimumBuffers(int sock, int size) {
    for (int option : {SO_SNDBUF, SO_RCVBUF}) {
        int current = 0;
        socklen_t length = sizeof current;
        getsockopt(sock, SOL_SOCKET, option, &current, &length);
        if (current < size) setsockopt(sock, SOL_SOCKET, option, &size, sizeof size);
    }
    return QEL_OK;
}

Qel_Channel Qel_OpenTcpClient(Qel_Interp *interp, int port, const char *host,
                              const char *myaddr, int myport, int async) {
    SocketChannelData *data = OpenSocket(interp, port, host, false, myaddr, myport, async != 0);
    return data ? QelNewSocketChannel(interp, data, QEL_MASK_READ | QEL_MASK_WRITE) : nullptr;
}

Qel_Channel Qel_MakeTcpClientChannel(uintptr_t sock) {
    auto *data = new SocketChannelData;
    data->socketFile = Qel_GetFile(sock, QEL_FILE_DESCRIPTOR);
    return QelNewSocketChannel(nullptr, data, QEL_MASK_READ | QEL_MASK_WRITE);
}

Qel_Channel Qel_OpenTcpServer(Qel_Interp *interp, int port, const char *host,
                              Qel_TcpAcceptProc *acceptProc, void *acceptData) {
    SocketChannelData *data = OpenSocket(interp, port, host, true, nullptr, 0, false);
    if (!data) return nullptr;
    data->acceptProc = acceptProc;
    data->acceptData = acceptData;
    Qel_CreateFileHandler(data->socketFile, QEL_MASK_READ, AcceptConnection, data);
    return QelNewSocketChannel(interp, data, 0);
}
