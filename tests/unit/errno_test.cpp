// Error and signal names: the fixed vocabulary of names and messages, keyed by this
// host's numbers, and the errorCode that Qel_PosixError leaves.
#include "qel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace {

// Compares tables of number, name and message with what the library reports for errors and signals
// on this host. The error name is looked up from the current errno, so those tests set errno
// first, while error messages and both signal lookups take the number as an argument. Numbers
// outside the tables check the fallback texts. The last tests use an interpreter to see how
// Qel_PosixError turns errno into a returned message and the errorCode variable.
struct NameCase {
    int number;
    const char *name;
    const char *message;
};

// The numbers come from the host's own macros, so the table holds wherever these macros exist,
// whatever their values. Texts are compared character by character, so a message changed in the
// library has to change here too. Where a host gives two macros one number, as Linux does with
// EAGAIN and EWOULDBLOCK, the name listed here is the one expected.
const NameCase errorCases[] = {
    {EPERM, "EPERM", "not owner"},
    {ENOENT, "ENOENT", "no such file or directory"},
    {ESRCH, "ESRCH", "no such process"},
    {EINTR, "EINTR", "interrupted system call"},
    {EIO, "EIO", "I/O error"},
    {ENXIO, "ENXIO", "no such device or address"},
    {E2BIG, "E2BIG", "argument list too long"},
    {ENOEXEC, "ENOEXEC", "exec format error"},
    {EBADF, "EBADF", "bad file number"},
    {ECHILD, "ECHILD", "no children"},
    {EAGAIN, "EAGAIN", "resource temporarily unavailable"},
    {ENOMEM, "ENOMEM", "not enough memory"},
    {EACCES, "EACCES", "permission denied"},
    {EFAULT, "EFAULT", "bad address in system call argument"},
    {ENOLCK, "ENOLCK", "no locks available"},
    {EBUSY, "EBUSY", "mount device busy"},
    {EEXIST, "EEXIST", "file already exists"},
    {EXDEV, "EXDEV", "cross-domain link"},
    {ENODEV, "ENODEV", "no such device"},
    {ENOTDIR, "ENOTDIR", "not a directory"},
    {EISDIR, "EISDIR", "illegal operation on a directory"},
    {EINVAL, "EINVAL", "invalid argument"},
    {ENFILE, "ENFILE", "file table overflow"},
    {EMFILE, "EMFILE", "too many open files"},
    {ENOTTY, "ENOTTY", "inappropriate device for ioctl"},
    {EDEADLK, "EDEADLK", "resource deadlock avoided"},
    {EFBIG, "EFBIG", "file too large"},
    {ENOSPC, "ENOSPC", "no space left on device"},
    {ESPIPE, "ESPIPE", "invalid seek"},
    {EROFS, "EROFS", "read-only file system"},
    {EMLINK, "EMLINK", "too many links"},
    {EPIPE, "EPIPE", "broken pipe"},
    {EDOM, "EDOM", "math argument out of range"},
    {ERANGE, "ERANGE", "math result unrepresentable"},
    {ENOTEMPTY, "ENOTEMPTY", "directory not empty"},
    {EINPROGRESS, "EINPROGRESS", "operation now in progress"},
    {ENOSYS, "ENOSYS", "function not implemented"},
    {ENAMETOOLONG, "ENAMETOOLONG", "file name too long"},
    {EDESTADDRREQ, "EDESTADDRREQ", "destination address required"},
    {EMSGSIZE, "EMSGSIZE", "message too long"},
    {EPROTOTYPE, "EPROTOTYPE", "protocol wrong type for socket"},
    {ENOPROTOOPT, "ENOPROTOOPT", "bad proocol option"},
    {EPROTONOSUPPORT, "EPROTONOSUPPORT", "protocol not suppored"},
    {ESOCKTNOSUPPORT, "ESOCKTNOSUPPORT", "socket type not supported"},
    {EOPNOTSUPP, "EOPNOTSUPP", "operation not supported on socket"},
    {EPFNOSUPPORT, "EPFNOSUPPORT", "protocol family not supported"},
    {EAFNOSUPPORT, "EAFNOSUPPORT", "address family not supported by protocol family"},
    {EADDRINUSE, "EADDRINUSE", "address already in use"},
    {EADDRNOTAVAIL, "EADDRNOTAVAIL", "can't assign requested address"},
    {ENETDOWN, "ENETDOWN", "network is down"},
    {ENETUNREACH, "ENETUNREACH", "network is unreachable"},
    {ENETRESET, "ENETRESET", "network dropped connection on reset"},
    {ECONNABORTED, "ECONNABORTED", "software caused connection abort"},
    {ECONNRESET, "ECONNRESET", "connection reset by peer"},
    {ENOBUFS, "ENOBUFS", "no buffer space available"},
    {EISCONN, "EISCONN", "socket is already connected"},
    {ENOTCONN, "ENOTCONN", "socket is not connected"},
    {ESHUTDOWN, "ESHUTDOWN", "can't send afer socket shutdown"},
    {ETOOMANYREFS, "ETOOMANYREFS", "too many references: can't splice"},
    {ETIMEDOUT, "ETIMEDOUT", "connection timed out"},
    {ECONNREFUSED, "ECONNREFUSED", "connection refused"},
    {ELOOP, "ELOOP", "too many levels of symbolic links"},
    {ENOTSOCK, "ENOTSOCK", "socket operation on non-socket"},
    {EHOSTDOWN, "EHOSTDOWN", "host is down"},
    {EHOSTUNREACH, "EHOSTUNREACH", "host is unreachable"},
    {EALREADY, "EALREADY", "operation already in progress"},
};

// SIGEMT is defined only on some platforms, hence the guard; without it the table would not
// compile elsewhere. The message expected for SIGABRT is simply its name.
const NameCase signalCases[] = {
    {SIGHUP, "SIGHUP", "hangup"},
    {SIGINT, "SIGINT", "interrupt"},
    {SIGQUIT, "SIGQUIT", "quit signal"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGTRAP, "SIGTRAP", "trace trap"},
    {SIGABRT, "SIGABRT", "SIGABRT"},
#ifdef SIGEMT
    {SIGEMT, "SIGEMT", "EMT instruction"},
#endif
    {SIGFPE, "SIGFPE", "floating-point exception"},
    {SIGKILL, "SIGKILL", "kill signal"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGSEGV, "SIGSEGV", "segmentation violation"},
    {SIGSYS, "SIGSYS", "bad argument to system call"},
    {SIGPIPE, "SIGPIPE", "write on pipe with no readers"},
    {SIGALRM, "SIGALRM", "alarm clock"},
    {SIGTERM, "SIGTERM", "software termination signal"},
    {SIGUSR1, "SIGUSR1", "user-defined signal 1"},
    {SIGUSR2, "SIGUSR2", "user-defined signal 2"},
    {SIGCHLD, "SIGCHLD", "child status changed"},
};

TEST(ErrnoNames, EveryErrorNumberHasItsNameAndMessage) {
    for (const NameCase &c : errorCases) {
        // Must come before Qel_ErrnoId, which takes no argument and names whatever errno holds.
        // Qel_ErrnoMsg gets the number directly and does not depend on this step.
        Qel_SetErrno(c.number);
        EXPECT_STREQ(Qel_ErrnoId(), c.name) << c.number;
        // A wrong message is reported with the symbolic name, a wrong name with the number, so a
        // failure identifies its row either way.
        EXPECT_STREQ(Qel_ErrnoMsg(c.number), c.message) << c.name;
    }
}

TEST(ErrnoNames, UnnamedErrorNumbersFallBack) {
    // The numbers cover no error at all, a real error that has no entry, a value far above the
    // range and a negative one. None of them may be mistaken for a named entry.
    for (int number : {0, ENOMSG, 100000, -3}) {
        Qel_SetErrno(number);
        EXPECT_STREQ(Qel_ErrnoId(), "unknown error") << number;
        // The message of an unnamed number is the host library's own.
        EXPECT_EQ(std::string(Qel_ErrnoMsg(number)), std::string(std::strerror(number)));
    }
}

TEST(ErrnoNames, SetAndGetErrno) {
    // Checks each direction against the C variable itself: the setter must write errno, and the
    // getter must read a value stored there directly. A private copy inside the library would fail
    // one of the two.
    Qel_SetErrno(EINTR);
    EXPECT_EQ(errno, EINTR);
    errno = EPIPE;
    EXPECT_EQ(Qel_GetErrno(), EPIPE);
}

TEST(SignalNames, EverySignalNumberHasItsNameAndMessage) {
    for (const NameCase &c : signalCases) {
        // Unlike the error lookup, this takes the number as an argument, so no state has to be
        // prepared between rows.
        EXPECT_STREQ(Qel_SignalId(c.number), c.name) << c.number;
        EXPECT_STREQ(Qel_SignalMsg(c.number), c.message) << c.name;
    }
}

TEST(SignalNames, UnnamedSignalNumbersFallBack) {
    // SIGSTOP is a real signal of this host but not one of the named ones.
    for (int number : {0, SIGSTOP, 1000, -1}) {
        // Name and message share one fixed fallback text. Error messages differ here, since they
        // fall back to the host's strerror.
        EXPECT_STREQ(Qel_SignalId(number), "unknown signal") << number;
        EXPECT_STREQ(Qel_SignalMsg(number), "unknown signal") << number;
    }
}

// Each test gets a new interpreter, so an errorCode left by one test cannot satisfy another.
class PosixError : public ::testing::Test {
protected:
    void SetUp() override { interp = Qel_CreateInterp(); }
    void TearDown() override { Qel_DeleteInterp(interp); }
    // Qel_GetVar gives null for a variable that is not set, and a std::string cannot be built from
    // null. The marker "<unset>" makes that case visible in a failed comparison.
    std::string ErrorCode() {
        const char *code = Qel_GetVar(interp, "errorCode", QEL_VAR_GLOBAL);
        return code ? code : "<unset>";
    }
    Qel_Interp *interp = nullptr;
};

TEST_F(PosixError, SetsErrorCodeAndReturnsTheMessage) {
    // Set right before the call, because creating the interpreter in SetUp may have changed errno.
    Qel_SetErrno(ENOENT);
    EXPECT_STREQ(Qel_PosixError(interp), "no such file or directory");
    // errorCode is a list of three elements: the word POSIX, the name and the message. The message
    // contains spaces, so it appears in braces as a single element.
    EXPECT_EQ(ErrorCode(), "POSIX ENOENT {no such file or directory}");
    // The call must leave errno as it found it, so that a caller can still test the number after
    // reporting the error.
    EXPECT_EQ(Qel_GetErrno(), ENOENT);
}

TEST_F(PosixError, UnnamedNumberUsesTheFallbacks) {
    Qel_SetErrno(ENOMSG);
    // Copied into a string because a later strerror call may overwrite the buffer it returns. A
    // successful strerror leaves errno alone, so ENOMSG is still in place for the call below.
    std::string message = std::strerror(ENOMSG);
    EXPECT_EQ(std::string(Qel_PosixError(interp)), message);
    // The fallback name has a space too, so here the second element needs braces as well.
    EXPECT_EQ(ErrorCode(), "POSIX {unknown error} {" + message + "}");
}

}  // namespace
