// The socket interface: ports, buffers and the host name, TCP client and server
// channels on the loopback interface with their accept procedure, channels around
// sockets connected elsewhere, background connects, close-on-exec descriptors and
// peers that go away. Every wait for the event loop is bounded.
#include "qel.h"
#include "channelhelpers.h"
#include "net/net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The read side is asked because servers, clients and accepted ends all have one here; the number
// is then used with fcntl and getsockname or compared with the channel's name.
int DescriptorOf(Qel_Channel chan) {
    return static_cast<int>(Qel_GetFileInfo(Qel_GetChannelFile(chan, QEL_MASK_READ), nullptr));
}

// The port a socket is bound to.
int LocalPort(int fd) {
    sockaddr_in address{};
    // getsockname takes this as the room available and overwrites it with the size used, so it
    // must hold the full size before the call.
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    // The port is stored in network byte order and is compared elsewhere as a plain host number.
    return ntohs(address.sin_port);
}

// One connection as the accept procedure received it. The address is copied into a string, so it
// stays readable after the callback has returned. A channel in the fixture's list is closed by
// TearDown, so a test that closes one itself must also take it out of the list.
struct Accepted {
    Qel_Channel chan;
    std::string address;
    int port;
};

// The accept procedure of the test servers; data is the vector that was passed when the server was
// opened.
void RecordAccept(void *data, Qel_Channel chan, const char *address, int port) {
    static_cast<std::vector<Accepted> *>(data)->push_back({chan, address, port});
}

// Timer callback; data points to a bool that must live until the timer is deleted.
void SetFlag(void *data) { *static_cast<bool *>(data) = true; }

// Runs the event loop until done() holds or 2 seconds have passed; done() at the end.
template <typename Done> bool RunUntil(Done done) {
    bool timedOut = false;
    // The timer also wakes the loop: Qel_DoOneEvent is called without QEL_EVENT_NO_WAIT below and
    // could otherwise sleep for good when nothing arrives.
    Qel_TimerHandle guard = Qel_CreateTimerHandler(2000, SetFlag, &timedOut);
    while (!done() && !timedOut) Qel_DoOneEvent(QEL_EVENT_ALL);
    // The timer holds a pointer to a local of this function, so it must be gone before the return.
    Qel_DeleteTimerHandler(guard);
    // Asked once more, so a condition met in the very last turn still counts. A done() that reads
    // from a channel must therefore give the same answer when it is called again.
    return done();
}

// Holds an interpreter and, after Listen(), a server with the connections it accepted. Connect()
// needs the port that Listen() found, so Listen() comes first. The fixture closes the server and
// the accepted ends; client channels belong to the test, which closes them itself.
class Sockets : public ::testing::Test {
protected:
    Qel_Interp *interp = nullptr;
    std::vector<Accepted> accepted;
    // Null until Listen(); a test that closes the server itself sets it back to null so that
    // TearDown does not close it twice.
    Qel_Channel server = nullptr;
    int port = 0;

    void SetUp() override { interp = Qel_CreateInterp(); }
    // The channels go first, then events still queued are run, and only then is the interpreter
    // deleted, because the server was opened with it.
    void TearDown() override {
        for (const Accepted &a : accepted) Qel_Close(nullptr, a.chan);
        if (server) Qel_Close(nullptr, server);
        // Runs until a turn finds nothing to do; QEL_EVENT_NO_WAIT makes that turn return 0
        // instead of sleeping.
        while (Qel_DoOneEvent(QEL_EVENT_ALL | QEL_EVENT_NO_WAIT)) {}
        Qel_DeleteInterp(interp);
    }

    void Listen() {
        // Port 0 lets the system pick a free port, so tests do not collide with each other or with
        // services on the machine; the chosen number is read back from the socket.
        server = Qel_OpenTcpServer(interp, 0, "127.0.0.1", RecordAccept, &accepted);
        ASSERT_NE(server, nullptr) << interp->resultString;
        port = LocalPort(DescriptorOf(server));
    }
    // A client connected to the server and the server's end, accepted.
    Qel_Channel Connect() {
        // Counting from the present size lets a test connect more than once.
        size_t before = accepted.size();
        // This connect can finish before the server's accept procedure has run, since the kernel
        // completes the handshake for a listening socket. The event loop in the same thread then
        // delivers the accepted end.
        Qel_Channel client = Qel_OpenTcpClient(interp, port, "127.0.0.1", nullptr, 0, 0);
        EXPECT_NE(client, nullptr) << interp->resultString;
        EXPECT_TRUE(RunUntil([&] { return accepted.size() > before; }));
        return client;
    }
};

// ---- Ports, buffers, host name

TEST_F(Sockets, PortsFromServiceNamesAndNumbers) {
    // The port of a failing row is only a filler and is not compared. 65535 is the largest 16-bit
    // port, so 65536 is the first one refused as too high.
    struct Case {
        const char *text;
        int code, port;
        const char *message;
    } cases[] = {
        {"http", QEL_OK, 80, ""},
        {"8080", QEL_OK, 8080, ""},
        {"0x10", QEL_OK, 16, ""},
        {"65535", QEL_OK, 65535, ""},
        {"65536", QEL_ERROR, 0, "couldn't open socket: port number too high"},
        {"-1", QEL_ERROR, 0, "couldn't open socket: port number too low"},
        {"twelve", QEL_ERROR, 0, "expected integer but got \"twelve\""},
    };
    for (const Case &c : cases) {
        // Clears the message of the row before, since a successful row expects an empty result.
        Qel_ResetResult(interp);
        int port = 0;
        EXPECT_EQ(QelSockGetPort(interp, c.text, "tcp", &port), c.code) << c.text;
        if (c.code == QEL_OK) {
            EXPECT_EQ(port, c.port) << c.text;
        }
        EXPECT_STREQ(interp->resultString, c.message) << c.text;
    }
}

TEST_F(Sockets, MinimumBuffersRaiseOnly) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Starts the send buffer far below the minimum asked for next, so the call has something to
    // raise.
    int small = 1024;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    EXPECT_EQ(QelSockMinimumBuffers(fd, 65536), QEL_OK);
    for (int option : {SO_SNDBUF, SO_RCVBUF}) {
        int size = 0;
        // getsockopt changes the length as well, so each round sets it afresh.
        socklen_t length = sizeof size;
        getsockopt(fd, SOL_SOCKET, option, &size, &length);
        EXPECT_GE(size, 65536) << option;
    }
    // The size is compared with itself before the call, not with a fixed figure, because a system
    // may grant more than was asked for.
    int before = 0, after = 0;
    socklen_t length = sizeof before;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &before, &length);
    EXPECT_EQ(QelSockMinimumBuffers(fd, 16), QEL_OK); // never lowers
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &after, &length);
    EXPECT_EQ(after, before);
    close(fd);
}

TEST_F(Sockets, HostNameIsKept) {
    const char *name = Qel_GetHostName();
    EXPECT_STRNE(name, "");
    // Both sides are char pointers, so this compares addresses: the second call must return the
    // same storage, not merely an equal name.
    EXPECT_EQ(Qel_GetHostName(), name);
}

// ---- Clients and servers

TEST_F(Sockets, ServerChannelAcceptsWithThePeerAddress) {
    Listen();
    EXPECT_STREQ(Qel_GetChannelType(server)->driverName, "tcp");
    // A socket channel is named after its descriptor: descriptor 7 gives sock7.
    EXPECT_EQ(std::string(Qel_GetChannelName(server)),
              "sock" + std::to_string(DescriptorOf(server)));
    Qel_Channel client = Connect();
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].address, "127.0.0.1");
    // The port handed to the accept procedure is the client's own local port, which the system
    // chose when it connected, not the port of the server.
    EXPECT_EQ(accepted[0].port, LocalPort(DescriptorOf(client)));
    EXPECT_EQ(std::string(Qel_GetChannelName(accepted[0].chan)),
              "sock" + std::to_string(DescriptorOf(accepted[0].chan)));
    EXPECT_EQ(Qel_Close(nullptr, client), QEL_OK);
}

TEST_F(Sockets, TranslationsOfEachKind) {
    Listen();
    Qel_Channel client = Connect();
    // The first word is for input and the second for output: several line endings are understood
    // when reading, and a newline is written as CRLF.
    EXPECT_EQ(Option(client, "-translation"), "auto crlf");
    EXPECT_EQ(Option(accepted[0].chan, "-translation"), "auto crlf");
    // A listening socket carries no data, so it reports neither direction.
    EXPECT_EQ(Option(server, "-translation"), "");
    EXPECT_EQ(Qel_Close(nullptr, client), QEL_OK);
}

TEST_F(Sockets, LinesBothWays) {
    Listen();
    Qel_Channel client = Connect();
    Qel_Channel far = accepted[0].chan;
    // The count is of the bytes handed in, 10, and not of those sent: the CRLF translation makes
    // 12 of them on the wire.
    ASSERT_EQ(Qel_Write(client, "ping\nmore\n", -1), 10);
    // Without the flush the lines could stay in the client's output buffer while the other end
    // waits for them.
    ASSERT_EQ(Qel_Flush(client), QEL_OK);
    EXPECT_EQ(Gets(far), "ping");
    EXPECT_EQ(Gets(far), "more");
    ASSERT_EQ(Qel_Write(far, "pong\n", -1), 5);
    ASSERT_EQ(Qel_Flush(far), QEL_OK);
    EXPECT_EQ(Gets(client), "pong");
    EXPECT_EQ(Qel_Close(nullptr, client), QEL_OK);
    // The peer has closed and both lines were read, so no line is left; Qel_Eof then tells the end
    // of the stream from input that is merely late.
    EXPECT_EQ(Gets(far), "<-1>");
    EXPECT_TRUE(Qel_Eof(far));
}

TEST_F(Sockets, DescriptorsAreCloseOnExec) {
    Listen();
    Qel_Channel client = Connect();
    // The three sockets come about in different ways, by listening, connecting and accepting, and
    // each way has to set the flag.
    for (Qel_Channel chan : {server, client, accepted[0].chan}) {
        EXPECT_NE(fcntl(DescriptorOf(chan), F_GETFD) & FD_CLOEXEC, 0) << Qel_GetChannelName(chan);
    }
    EXPECT_EQ(Qel_Close(nullptr, client), QEL_OK);
}

TEST_F(Sockets, ClosingTheServerStopsAccepting) {
    Listen();
    // Taken now, because the channel cannot be asked once it is closed.
    int fd = DescriptorOf(server);
    EXPECT_EQ(Qel_Close(nullptr, server), QEL_OK);
    server = nullptr;
    // fcntl fails on a number that is not open, which shows that the descriptor was closed along
    // with the channel.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(Qel_OpenTcpClient(interp, port, "127.0.0.1", nullptr, 0, 0), nullptr);
    EXPECT_STREQ(interp->resultString, "couldn't open socket: connection refused");
}

TEST_F(Sockets, ServerWithoutInterpreterOrProcedure) {
    // Without an interpreter there is nowhere to leave a message, and without a procedure there is
    // nobody to take the connection; the server must cope with both.
    Qel_Channel quiet = Qel_OpenTcpServer(nullptr, 0, "127.0.0.1", nullptr, nullptr);
    ASSERT_NE(quiet, nullptr);
    int quietPort = LocalPort(DescriptorOf(quiet));
    Qel_Channel client = Qel_OpenTcpClient(nullptr, quietPort, "127.0.0.1", nullptr, 0, 0);
    ASSERT_NE(client, nullptr);
    // Gives the server its turn with the waiting connection. Nothing observable is expected from
    // it, so the loop must not wait.
    while (Qel_DoOneEvent(QEL_EVENT_ALL | QEL_EVENT_NO_WAIT)) {}
    EXPECT_EQ(Qel_Close(nullptr, client), QEL_OK);
    EXPECT_EQ(Qel_Close(nullptr, quiet), QEL_OK);
}

TEST_F(Sockets, OpenFailures) {
    // A label in a host name may have at most 63 characters, so one of 64 cannot be valid.
    std::string badHost(64, 'x'); // refused before any resolver is asked
    badHost += ".invalid";
    // The first two rows fail on a name, the remote one and then the local one. The third gives a
    // well-formed local address that this machine does not have, so the socket cannot be bound to
    // it.
    struct Case {
        const char *host, *myaddr;
        int myport;
        const char *message;
    } cases[] = {
        {badHost.c_str(), nullptr, 0, "couldn't open socket: host is unreachable"},
        {"127.0.0.1", badHost.c_str(), 0, "couldn't open socket: host is unreachable"},
        {"127.0.0.1", "192.0.2.1", 0, "couldn't open socket: can't assign requested address"},
    };
    for (const Case &c : cases) {
        Qel_ResetResult(interp);
        // Port 9 needs no listener, since each row fails before a connection is tried.
        EXPECT_EQ(Qel_OpenTcpClient(interp, 9, c.host, c.myaddr, c.myport, 0), nullptr);
        EXPECT_STREQ(interp->resultString, c.message);
    }
    // The same failure with no interpreter to report to: only the null channel tells the caller.
    EXPECT_EQ(Qel_OpenTcpClient(nullptr, 9, badHost.c_str(), nullptr, 0, 0), nullptr);
    Qel_ResetResult(interp);
    EXPECT_EQ(Qel_OpenTcpServer(interp, 0, badHost.c_str(), RecordAccept, &accepted), nullptr);
    EXPECT_STREQ(interp->resultString, "couldn't open socket: host is unreachable");
    // The error code is a list of three elements: the class, the symbolic errno name and the
    // message, which is braced because it holds spaces.
    EXPECT_STREQ(Qel_GetVar(interp, "errorCode", QEL_VAR_GLOBAL),
                 "POSIX EHOSTUNREACH {host is unreachable}");
}

TEST_F(Sockets, TwoServersOnOnePortFail) {
    Listen();
    Qel_ResetResult(interp);
    // The first server is still open on this port, so the second cannot bind to it.
    EXPECT_EQ(Qel_OpenTcpServer(interp, port, "127.0.0.1", RecordAccept, &accepted), nullptr);
    EXPECT_STREQ(interp->resultString, "couldn't open socket: address already in use");
}

TEST_F(Sockets, ChannelAroundAConnectedSocket) {
    // pair[0] goes into the channel, while pair[1] stays a plain descriptor through which the test
    // sees and sends the raw bytes.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Qel_Channel chan = Qel_MakeTcpClientChannel(pair[0]);
    ASSERT_NE(chan, nullptr);
    EXPECT_EQ(std::string(Qel_GetChannelName(chan)), "sock" + std::to_string(pair[0]));
    EXPECT_EQ(Option(chan, "-translation"), "auto crlf");
    ASSERT_EQ(Qel_Write(chan, "out\n", -1), 4);
    ASSERT_EQ(Qel_Flush(chan), QEL_OK);
    // Zero-filled and longer than the 5 bytes expected, so what is read ends in a NUL for the
    // string comparison.
    char wire[8] = {};
    // The 4 bytes of "out\n" arrive as 5, with a carriage return put before the newline.
    EXPECT_EQ(read(pair[1], wire, sizeof wire), 5);
    EXPECT_STREQ(wire, "out\r\n");
    ASSERT_EQ(write(pair[1], "in\r\n", 4), 4);
    EXPECT_EQ(Gets(chan), "in");
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
    // The channel took over the descriptor it was given and closed it, so only pair[1] is left for
    // the test to close.
    EXPECT_EQ(fcntl(pair[0], F_GETFD), -1);
    close(pair[1]);
}

// ---- The socket command's servers and their interpreter

TEST_F(Sockets, ServerOutlivingItsInterpreterRefusesConnections) {
    Qel_Interp *owner = Qel_CreateInterp();
    // The value of set is the channel name that socket returned, so the result string can be used
    // to look the channel up.
    ASSERT_EQ(Qel_Eval(owner, "set s [socket -server {set never} -myaddr 127.0.0.1 0]"), QEL_OK);
    Qel_Channel listening = Qel_GetChannel(owner, owner->resultString, nullptr);
    ASSERT_NE(listening, nullptr);
    Qel_RegisterChannel(interp, listening); // keeps it open past its interpreter
    Qel_DeleteInterp(owner);
    int listeningPort = LocalPort(DescriptorOf(listening));
    // The connect still succeeds, because the listening socket is open; the refusal shows only
    // afterwards, when the server's end is closed.
    Qel_Channel client = Qel_OpenTcpClient(interp, listeningPort, "127.0.0.1", nullptr, 0, 0);
    ASSERT_NE(client, nullptr);
    // A blocking read would stop the very thread whose event loop has to accept and close the
    // connection.
    ASSERT_EQ(Qel_SetChannelOption(interp, client, "-blocking", "0"), QEL_OK);
    // While nothing has happened yet Gets gives "<-1>" too, so the end of file has to be checked
    // as well.
    EXPECT_TRUE(RunUntil([&] { return Gets(client) == "<-1>" && Qel_Eof(client); }));
    EXPECT_EQ(Qel_Close(nullptr, client), QEL_OK);
    // The interpreter's own registration went with it, so this one was the last and the channel
    // closes here.
    EXPECT_EQ(Qel_UnregisterChannel(interp, listening), QEL_OK);
}

TEST_F(Sockets, DeletingTheInterpreterClosesItsServers) {
    for (int i = 0; i < 2; i++) { // one server, then two in one interpreter
        Qel_Interp *owner = Qel_CreateInterp();
        // The script x need not exist, because nobody connects and it is never run.
        ASSERT_EQ(Qel_Eval(owner, "socket -server x -myaddr 127.0.0.1 0"), QEL_OK);
        // In the second round this is still the first server's descriptor, so the check shows that
        // a server made later does not keep the earlier one from being closed.
        int fd = DescriptorOf(Qel_GetChannel(owner, owner->resultString, nullptr));
        if (i == 1) {
            ASSERT_EQ(Qel_Eval(owner, "socket -server y -myaddr 127.0.0.1 0"), QEL_OK);
        }
        Qel_DeleteInterp(owner);
        EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    }
}

// ---- Background connects

TEST_F(Sockets, AsyncConnectCompletesOnFirstUse) {
    Listen();
    // The last argument, 1, asks for a connect in the background, so the channel may be returned
    // before the connection is made.
    Qel_Channel client = Qel_OpenTcpClient(interp, port, "127.0.0.1", nullptr, 0, 1);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(Qel_Write(client, "early\n", -1), 6);
    ASSERT_EQ(Qel_Flush(client), QEL_OK); // a blocking channel waits for the connect
    // O_NONBLOCK must be off again once the connect is done, or later reads and writes on this
    // blocking channel could fail instead of waiting.
    EXPECT_EQ(fcntl(DescriptorOf(client), F_GETFL) & O_NONBLOCK, 0);
    ASSERT_TRUE(RunUntil([&] { return !accepted.empty(); }));
    EXPECT_EQ(Gets(accepted[0].chan), "early");
    EXPECT_EQ(Qel_Close(nullptr, client), QEL_OK);
}

TEST_F(Sockets, PendingConnectWouldBlock) {
    // A listener that accepts nothing, with its backlog full: the next connect stays
    // pending, and reading from a non-blocking channel on it would block.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks one at bind and LocalPort reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    int listenerPort = LocalPort(listener);
    std::vector<Qel_Channel> connected;
    Qel_Channel pending = nullptr;
    // How many connects a backlog of 0 still lets through depends on the system, so up to 8 are
    // tried until one stays pending.
    for (int i = 0; i < 8 && !pending; i++) {
        Qel_Channel chan = Qel_OpenTcpClient(interp, listenerPort, "127.0.0.1", nullptr, 0, 1);
        ASSERT_NE(chan, nullptr) << interp->resultString;
        // On a blocking channel the first use would wait for the connect, and here that one never
        // completes.
        ASSERT_EQ(Qel_SetChannelOption(interp, chan, "-blocking", "0"), QEL_OK);
        // Connected ones have a peer; the first without one is still connecting.
        if (Option(chan, "-peername") == "<error>") pending = chan;
        else connected.push_back(chan);
    }
    ASSERT_NE(pending, nullptr);
    char c;
    for (int i = 0; i < 2; i++) { // and again: the connect is still pending
        // A result of 0 could also mean end of file; Qel_InputBlocked shows that the channel is
        // only waiting.
        EXPECT_EQ(Qel_Read(pending, &c, 1), 0);
        EXPECT_TRUE(Qel_InputBlocked(pending));
    }
    EXPECT_EQ(Qel_Close(nullptr, pending), QEL_OK);
    for (Qel_Channel chan : connected) EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
    close(listener);
}

// ---- Peers that go away

TEST_F(Sockets, ResetReadsAsEndOfFileAfterTheData) {
    Listen();
    Qel_Channel client = Connect();
    Qel_Channel far = accepted[0].chan;
    ASSERT_EQ(Qel_Write(far, "last\n", -1), 5);
    ASSERT_EQ(Qel_Flush(far), QEL_OK);
    // Unread data at the client makes this close a reset; what arrived before it is
    // still read first.
    ASSERT_EQ(Qel_Write(client, "unread\n", -1), 7);
    ASSERT_EQ(Qel_Flush(client), QEL_OK);
    // Reading the line now proves that it arrived before the reset. The client's own line stays
    // unread at the far end, which is what turns the next close into a reset.
    EXPECT_EQ(Gets(client), "last");
    // The test closes this end itself, and TearDown must not close it again.
    accepted.clear();
    EXPECT_EQ(Qel_Close(nullptr, far), QEL_OK);
    // After a reset the system's read fails with an error instead of returning 0; the channel has
    // to present both as a plain end of file.
    EXPECT_EQ(Gets(client), "<-1>");
    EXPECT_TRUE(Qel_Eof(client));
    EXPECT_EQ(Qel_Close(nullptr, client), QEL_OK);
}

TEST_F(Sockets, WritingToAGonePeerIsAnErrorNotASignal) {
    Listen();
    Qel_Channel client = Connect();
    EXPECT_EQ(Qel_Close(nullptr, accepted[0].chan), QEL_OK);
    accepted.clear();
    std::string data(65536, 'z');
    int failures = 0;
    // The first writes may succeed, as the kernel buffers them before the peer's answer arrives. A
    // hundred rounds of 65536 bytes, about 6.5 million, are meant to outlast that; the loop stops
    // at the first failure.
    for (int i = 0; i < 100 && failures == 0; i++) {
        if (Qel_Write(client, data.data(), static_cast<int>(data.size())) < 0 ||
            Qel_Flush(client) != QEL_OK) {
            failures++;
            // Which of the two appears depends on timing: a reset just received gives ECONNRESET,
            // and writing after that gives EPIPE. A SIGPIPE left at its default action would end
            // the whole test program.
            EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
        }
    }
    EXPECT_EQ(failures, 1);
    // The result is not checked, because output that could not be delivered may make the close
    // fail too.
    Qel_Close(nullptr, client);
}

TEST_F(Sockets, ChannelHandlerSeesAcceptedInput) {
    Listen();
    Qel_Channel client = Connect();
    Qel_Channel far = accepted[0].chan;
    int calls = 0;
    // Kept in a variable because the handler is deleted by the same procedure and data it was
    // created with.
    auto proc = [](void *data, int mask) {
        (*static_cast<int *>(data))++;
        EXPECT_EQ(mask, QEL_MASK_READ);
    };
    Qel_CreateChannelHandler(far, QEL_MASK_READ, proc, &calls);
    ASSERT_EQ(Qel_Write(client, "x\n", -1), 2);
    ASSERT_EQ(Qel_Flush(client), QEL_OK);
    // The handler leaves the input unread, so it may be called more than once; the test asks only
    // for at least one call.
    EXPECT_TRUE(RunUntil([&] { return calls > 0; }));
    Qel_DeleteChannelHandler(far, proc, &calls);
    EXPECT_EQ(Gets(far), "x");
    EXPECT_EQ(Qel_Close(nullptr, client), QEL_OK);
}

}  // namespace

namespace {

// How many of `turns` non-blocking turns of the event loop serviced something.
int ServicedTurns(int turns) {
    int serviced = 0;
    // A turn returns 1 when it serviced something and 0 when nothing was ready, so the sum is the
    // count of busy turns.
    for (int i = 0; i < turns; i++) serviced += Qel_DoOneEvent(QEL_EVENT_ALL | QEL_EVENT_NO_WAIT);
    return serviced;
}

// The return code is dropped: after an error the result is the message, which then fails the
// caller's comparison.
std::string Eval(Qel_Interp *interp, const char *script) {
    Qel_Eval(interp, script);
    return interp->resultString;
}

// Connects clients to a server allowed two more descriptors than it has; true when
// it accepts two, reports the shortage once, leaves the waiting clients alone
// instead of spinning, keeps serving the two, and accepts again once they go.
bool ServerSurvivesShortage() {
    // Meant for a process of its own: the lowered descriptor limit, the client sockets and this
    // interpreter are left for the exit to clear up.
    Qel_Interp *interp = Qel_CreateInterp();
    // bgerror collects the errors reported from the event loop and accept keeps each channel it is
    // given. The last command returns the third element of the socket name, the port.
    int port = std::atoi(Eval(interp,
        "set errs {}; proc bgerror {m} {global errs; lappend errs $m}\n"
        "set kept {}; proc accept {chan addr port} {global kept; lappend kept $chan}\n"
        "set s [socket -server accept -myaddr 127.0.0.1 0]\n"
        "lindex [fconfigure $s -sockname] 2").c_str());
    std::vector<int> clients;
    // All six connect before the limit is lowered and before the event loop runs, so they wait in
    // the server's backlog and only its accepts meet the shortage.
    for (int i = 0; i < 6; i++) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) return false;
        clients.push_back(fd);
    }
    // New descriptors take the lowest free numbers: below the second free one only.
    int free = 0, fd = 0;
    // Counts unused numbers from 0 and stops one past the second. With 0 to 9 open and 10 and 11
    // free, fd ends at 12, and a limit of 12 allows exactly those two.
    for (; free < 2; fd++) free += fcntl(fd, F_GETFD) == -1;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(fd);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;

    // Ends with the first reported error, or after 1000 turns that do not wait if none comes.
    for (int i = 0; i < 1000 && Eval(interp, "llength $errs") == "0"; i++) {
        Qel_DoOneEvent(QEL_EVENT_ALL | QEL_EVENT_NO_WAIT);
    }
    // The list prints its one element in braces because the message has spaces; a second report by
    // now would add another element and break the match.
    bool reported = Eval(interp, "set errs") == "{couldn't accept connection: too many open files}";
    bool accepted = Eval(interp, "llength $kept") == "2";
    // Four clients are still waiting, so the listening socket stays readable. A server that kept
    // trying would be busy in nearly every turn; fewer than 50 of 1000 leaves room for an
    // occasional retry.
    bool calm = ServicedTurns(1000) < 50;
    // The first client to connect is taken to be the first accepted, so element 0 of kept is the
    // other end of clients[0].
    bool served = write(clients[0], "hi\n", 3) == 3 &&
                  Eval(interp, "set c [lindex $kept 0]; fconfigure $c -blocking 1; gets $c") == "hi";
    // Closing the two frees their descriptors, and emptying the list makes the next accepted
    // channel stand out.
    Eval(interp, "foreach c $kept {close $c}; set kept {}");
    bool timedOut = false;
    Qel_TimerHandle guard = Qel_CreateTimerHandler(2000, SetFlag, &timedOut);
    while (Eval(interp, "llength $kept") == "0" && !timedOut) Qel_DoOneEvent(QEL_EVENT_ALL);
    Qel_DeleteTimerHandler(guard);
    // Without a timeout the loop above can only have ended because a new channel was accepted.
    bool resumed = !timedOut;
    return reported && accepted && calm && served && resumed;
}

}  // namespace

TEST(SocketShortage, ServerOutOfDescriptorsBacksOffAndReportsOnce) {
    // This style runs the test binary anew for the child instead of going on from a fork of the
    // present process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit leaves at once without destructors or exit handlers, so only the outcome decides the
    // code: 0 when each check held, 1 otherwise. A crash in the child fails the test too.
    EXPECT_EXIT(std::_Exit(ServerSurvivesShortage() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
