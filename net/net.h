// What other folders may use of TCP channels and the socket command.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_COMMAND(Qel_SocketCmd);
// What socket says of a word holding a NUL byte (its value entry is
// QelSystemWordsCommand, platform/nulwords.h).
inline constexpr char qelSocketRefusal[] = "couldn't open socket: ";

// A port from a service name of the protocol or a number up to 65535.
QEL_INTERNAL int QelSockGetPort(Qel_Interp *interp, const char *text, const char *protocol,
                                int *portOut);
// Raises the socket's send and receive buffers to at least size bytes; QEL_OK.
QEL_INTERNAL int QelSockMinimumBuffers(int sock, int size);
