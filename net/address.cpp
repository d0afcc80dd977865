// IPv4 addresses and ports for the socket channels: building an address from a host
// and port, naming one for -peername and -sockname, and reading a port argument.
#include "net/address.h"
#include "net/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netdb.h>
#include <sys/socket.h>

bool QelFillSocketAddress(sockaddr_in *address, const char *host, int port) {
    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    if (!host) {
        address->sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    // One to four numeric parts, the last filling the remaining bytes.
    if (inet_aton(host, &address->sin_addr)) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
        errno = EHOSTUNREACH;
        return false;
    }
    address->sin_addr = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

void QelAppendAddressParts(Qel_DString *ds, const sockaddr_in &address) {
    char dotted[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof dotted);
    Qel_DStringAppendElement(ds, dotted);
    char host[NI_MAXHOST];
    bool named = getnameinfo(reinterpret_cast<const sockaddr *>(&address), sizeof address, host,
                             sizeof host, nullptr, 0, NI_NAMEREQD) == 0;
    Qel_DStringAppendElement(ds, named ? host : dotted);
    char port[8];
    std::snprintf(port, sizeof port, "%u", unsigned{ntohs(address.sin_port)});
    Qel_DStringAppendElement(ds, port);
}

int QelSockGetPort(Qel_Interp *interp, const char *text, const char *protocol, int *portOut) {
    if (servent *service = getservbyname(text, protocol)) {
        *portOut = ntohs(static_cast<uint16_t>(service->s_port));
        return QEL_OK;
    }
    if (Qel_GetInt(interp, text, portOut) != QEL_OK) return QEL_ERROR;
    if (*portOut > 0xFFFF || *portOut < 0) {
        // A negative number would otherwise name some high port by its low 16 bits.
        const char *message = *portOut < 0 ? "couldn't open socket: port number too low"
                                           : "couldn't open socket: port number too high";
        Qel_SetResult(interp, const_cast<char *>(message), QEL_RESULT_STATIC);
        return QEL_ERROR;
    }
    return QEL_OK;
}
