// IPv4 addresses and ports for the socket channels: building an address from a host
// and port, and the address, host name and port that -peername and -sockname report.
#pragma once

#include "qel.h"

#include <netinet/in.h>

// Fills in an address for the host (null: any local address) and the port's low 16
// bits. The host is a dotted number or a name to look up; false, with errno
// EHOSTUNREACH, when the lookup finds nothing.
bool QelFillSocketAddress(sockaddr_in *address, const char *host, int port);

// Appends the address in dotted form, its host name (the dotted form again when it
// has none) and the port, as three list elements.
void QelAppendAddressParts(Qel_DString *ds, const sockaddr_in &address);
