// The host's name: the node name, replaced by its canonical name when the resolver
// knows one. Computed once and kept; a failed uname leaves "" and is tried again.
#include "qel.h"

#include <netdb.h>
#include <sys/utsname.h>

#include <cstring>

const char *Qel_GetHostName(void) {
    static char name[256];
    if (name[0]) return name;
    struct utsname host;
    if (uname(&host) != 0) return "";
    std::strncpy(name, host.nodename, sizeof name - 1);
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.nodename, nullptr, &hints, &found) == 0) {
        if (found && found->ai_canonname) std::strncpy(name, found->ai_canonname, sizeof name - 1);
        freeaddrinfo(found);
    }
    return name;
}
