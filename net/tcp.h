// The "tcp" channel driver as the socket constructors see it: the driver data of a
// socket channel and the making of a channel around a socket.
#pragma once

#include "qel.h"

enum : int {
    QEL_SOCKET_NO_WAIT = 1,    // the channel is in non-blocking mode
    QEL_SOCKET_CONNECTING = 2, // an asynchronous connect has not completed
};

struct SocketChannelData {
    int socketFlags = 0;               // QEL_SOCKET_* bits
    Qel_File socketFile = nullptr;     // the socket descriptor
    bool listening = false;            // a server socket: accepts, never reads or writes
    Qel_TcpAcceptProc *acceptProc = nullptr; // servers: called for each connection
    void *acceptData = nullptr;
    // Servers short of descriptors stop watching the socket for a while, and say so
    // once per shortage through acceptFailed (given the errno value) when it is set.
    void (*acceptFailed)(void *acceptData, int error) = nullptr;
    Qel_TimerHandle resumeTimer = nullptr; // when the socket is watched again, while short
    bool shortageReported = false;         // the current shortage was told
};

// The channel "sockN" around the data's socket, open in the directions of mask. A
// connected socket (mask read and write) gets input translation auto and output crlf;
// when that fails the channel is closed and null returned.
Qel_Channel QelNewSocketChannel(Qel_Interp *interp, SocketChannelData *data, int mask);
