// Symbolic names and short messages of the host's error and signal numbers. Scripts
// see operating-system failures in this fixed vocabulary (errorCode "POSIX NAME
// message", "CHILDKILLED pid SIGNAME message"), whatever the host's own texts are.
// The tables are keyed by the host's constants, so the numbers are always the host's;
// a name the host lacks is simply absent.
#include "qel.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

namespace {

struct NumberName {
    int number;
    const char *name;
    const char *message;
};

#define QEL_NAME(constant, message) {constant, #constant, message}

const NumberName errorNames[] = {
#ifdef EPERM
    QEL_NAME(EPERM, "not owner"),
#endif
#ifdef ENOENT
    QEL_NAME(ENOENT, "no such file or directory"),
#endif
#ifdef ESRCH
    QEL_NAME(ESRCH, "no such process"),
#endif
#ifdef EINTR
    QEL_NAME(EINTR, "interrupted system call"),
#endif
#ifdef EIO
    QEL_NAME(EIO, "I/O error"),
#endif
#ifdef ENXIO
    QEL_NAME(ENXIO, "no such device or address"),
#endif
#ifdef E2BIG
    QEL_NAME(E2BIG, "argument list too long"),
#endif
#ifdef ENOEXEC
    QEL_NAME(ENOEXEC, "exec format error"),
#endif
#ifdef EBADF
    QEL_NAME(EBADF, "bad file number"),
#endif
#ifdef ECHILD
    QEL_NAME(ECHILD, "no children"),
#endif
#ifdef EAGAIN
    QEL_NAME(EAGAIN, "resource temporarily unavailable"),
#endif
#ifdef ENOMEM
    QEL_NAME(ENOMEM, "not enough memory"),
#endif
#ifdef EACCES
    QEL_NAME(EACCES, "permission denied"),
#endif
#ifdef EFAULT
    QEL_NAME(EFAULT, "bad address in system call argument"),
#endif
#ifdef ENOLCK
    QEL_NAME(ENOLCK, "no locks available"),
#endif
#ifdef EBUSY
    QEL_NAME(EBUSY, "mount device busy"),
#endif
#ifdef EEXIST
    QEL_NAME(EEXIST, "file already exists"),
#endif
#ifdef EXDEV
    QEL_NAME(EXDEV, "cross-domain link"),
#endif
#ifdef ENODEV
    QEL_NAME(ENODEV, "no such device"),
#endif
#ifdef ENOTDIR
    QEL_NAME(ENOTDIR, "not a directory"),
#endif
#ifdef EISDIR
    QEL_NAME(EISDIR, "illegal operation on a directory"),
#endif
#ifdef EINVAL
    QEL_NAME(EINVAL, "invalid argument"),
#endif
#ifdef ENFILE
    QEL_NAME(ENFILE, "file table overflow"),
#endif
#ifdef EMFILE
    QEL_NAME(EMFILE, "too many open files"),
#endif
#ifdef ENOTTY
    QEL_NAME(ENOTTY, "inappropriate device for ioctl"),
#endif
#ifdef EDEADLK
    QEL_NAME(EDEADLK, "resource deadlock avoided"),
#endif
#ifdef EFBIG
    QEL_NAME(EFBIG, "file too large"),
#endif
#ifdef ENOSPC
    QEL_NAME(ENOSPC, "no space left on device"),
#endif
#ifdef ESPIPE
    QEL_NAME(ESPIPE, "invalid seek"),
#endif
#ifdef EROFS
    QEL_NAME(EROFS, "read-only file system"),
#endif
#ifdef EMLINK
    QEL_NAME(EMLINK, "too many links"),
#endif
#ifdef EPIPE
    QEL_NAME(EPIPE, "broken pipe"),
#endif
#ifdef EDOM
    QEL_NAME(EDOM, "math argument out of range"),
#endif
#ifdef ERANGE
    QEL_NAME(ERANGE, "math result unrepresentable"),
#endif
#ifdef ENOTEMPTY
    QEL_NAME(ENOTEMPTY, "directory not empty"),
#endif
#ifdef EINPROGRESS
    QEL_NAME(EINPROGRESS, "operation now in progress"),
#endif
#ifdef ENOSYS
    QEL_NAME(ENOSYS, "function not implemented"),
#endif
#ifdef ENAMETOOLONG
    QEL_NAME(ENAMETOOLONG, "file name too long"),
#endif
#ifdef EDESTADDRREQ
    QEL_NAME(EDESTADDRREQ, "destination address required"),
#endif
#ifdef EMSGSIZE
    QEL_NAME(EMSGSIZE, "message too long"),
#endif
#ifdef EPROTOTYPE
    QEL_NAME(EPROTOTYPE, "protocol wrong type for socket"),
#endif
#ifdef ENOPROTOOPT
    QEL_NAME(ENOPROTOOPT, "bad proocol option"),
#endif
#ifdef EPROTONOSUPPORT
    QEL_NAME(EPROTONOSUPPORT, "protocol not suppored"),
#endif
#ifdef ESOCKTNOSUPPORT
    QEL_NAME(ESOCKTNOSUPPORT, "socket type not supported"),
#endif
#ifdef EOPNOTSUPP
    QEL_NAME(EOPNOTSUPP, "operation not supported on socket"),
#endif
#ifdef EPFNOSUPPORT
    QEL_NAME(EPFNOSUPPORT, "protocol family not supported"),
#endif
#ifdef EAFNOSUPPORT
    QEL_NAME(EAFNOSUPPORT, "address family not supported by protocol family"),
#endif
#ifdef EADDRINUSE
    QEL_NAME(EADDRINUSE, "address already in use"),
#endif
#ifdef EADDRNOTAVAIL
    QEL_NAME(EADDRNOTAVAIL, "can't assign requested address"),
#endif
#ifdef ENETDOWN
    QEL_NAME(ENETDOWN, "network is down"),
#endif
#ifdef ENETUNREACH
    QEL_NAME(ENETUNREACH, "network is unreachable"),
#endif
#ifdef ENETRESET
    QEL_NAME(ENETRESET, "network dropped connection on reset"),
#endif
#ifdef ECONNABORTED
    QEL_NAME(ECONNABORTED, "software caused connection abort"),
#endif
#ifdef ECONNRESET
    QEL_NAME(ECONNRESET, "connection reset by peer"),
#endif
#ifdef ENOBUFS
    QEL_NAME(ENOBUFS, "no buffer space available"),
#endif
#ifdef EISCONN
    QEL_NAME(EISCONN, "socket is already connected"),
#endif
#ifdef ENOTCONN
    QEL_NAME(ENOTCONN, "socket is not connected"),
#endif
#ifdef ESHUTDOWN
    QEL_NAME(ESHUTDOWN, "can't send afer socket shutdown"),
#endif
#ifdef ETOOMANYREFS
    QEL_NAME(ETOOMANYREFS, "too many references: can't splice"),
#endif
#ifdef ETIMEDOUT
    QEL_NAME(ETIMEDOUT, "connection timed out"),
#endif
#ifdef ECONNREFUSED
    QEL_NAME(ECONNREFUSED, "connection refused"),
#endif
#ifdef ELOOP
    QEL_NAME(ELOOP, "too many levels of symbolic links"),
#endif
#ifdef ENOTSOCK
    QEL_NAME(ENOTSOCK, "socket operation on non-socket"),
#endif
#ifdef EHOSTDOWN
    QEL_NAME(EHOSTDOWN, "host is down"),
#endif
#ifdef EHOSTUNREACH
    QEL_NAME(EHOSTUNREACH, "host is unreachable"),
#endif
#ifdef EALREADY
    QEL_NAME(EALREADY, "operation already in progress"),
#endif
};

const NumberName signalNames[] = {
#ifdef SIGHUP
    QEL_NAME(SIGHUP, "hangup"),
#endif
#ifdef SIGINT
    QEL_NAME(SIGINT, "interrupt"),
#endif
#ifdef SIGQUIT
    QEL_NAME(SIGQUIT, "quit signal"),
#endif
#ifdef SIGILL
    QEL_NAME(SIGILL, "illegal instruction"),
#endif
#ifdef SIGTRAP
    QEL_NAME(SIGTRAP, "trace trap"),
#endif
#ifdef SIGABRT
    QEL_NAME(SIGABRT, "SIGABRT"),
#endif
#ifdef SIGEMT
    QEL_NAME(SIGEMT, "EMT instruction"),
#endif
#ifdef SIGFPE
    QEL_NAME(SIGFPE, "floating-point exception"),
#endif
#ifdef SIGKILL
    QEL_NAME(SIGKILL, "kill signal"),
#endif
#ifdef SIGBUS
    QEL_NAME(SIGBUS, "bus error"),
#endif
#ifdef SIGSEGV
    QEL_NAME(SIGSEGV, "segmentation violation"),
#endif
#ifdef SIGSYS
    QEL_NAME(SIGSYS, "bad argument to system call"),
#endif
#ifdef SIGPIPE
    QEL_NAME(SIGPIPE, "write on pipe with no readers"),
#endif
#ifdef SIGALRM
    QEL_NAME(SIGALRM, "alarm clock"),
#endif
#ifdef SIGTERM
    QEL_NAME(SIGTERM, "software termination signal"),
#endif
#ifdef SIGUSR1
    QEL_NAME(SIGUSR1, "user-defined signal 1"),
#endif
#ifdef SIGUSR2
    QEL_NAME(SIGUSR2, "user-defined signal 2"),
#endif
#ifdef SIGCHLD
    QEL_NAME(SIGCHLD, "child status changed"),
#endif
};

#undef QEL_NAME

// Both tables are short and consulted only once something has failed, so a linear
// search is enough; it also copes with hosts where two names share a number (the
// first row wins).
template <size_t N>
const NumberName *Find(const NumberName (&table)[N], int number) {
    for (const NumberName &row : table) {
        if (row.number == number) return &row;
    }
    return nullptr;
}

const char *ErrorName(int number) {
    const NumberName *row = Find(errorNames, number);
    return row ? row->name : "unknown error";
}

// Numbers outside the table keep the host library's own text.
const char *ErrorMessage(int number) {
    const NumberName *row = Find(errorNames, number);
    return row ? row->message : std::strerror(number);
}

}  // namespace

extern "C" {

int Qel_GetErrno(void) { return errno; }

void Qel_SetErrno(int number) { errno = number; }

const char *Qel_ErrnoId(void) { return ErrorName(errno); }

const char *Qel_ErrnoMsg(int number) { return ErrorMessage(number); }

const char *Qel_SignalId(int number) {
    const NumberName *row = Find(signalNames, number);
    return row ? row->name : "unknown signal";
}

const char *Qel_SignalMsg(int number) {
    const NumberName *row = Find(signalNames, number);
    return row ? row->message : "unknown signal";
}

const char *Qel_PosixError(Qel_Interp *interp) {
    // Setting errorCode allocates, which may change errno: read it once, and leave it
    // as it was for callers that look at it afterwards.
    int number = errno;
    const char *message = ErrorMessage(number);
    Qel_SetErrorCode(interp, "POSIX", ErrorName(number), message, (char *)nullptr);
    errno = number;
    return message;
}

}  // extern "C"
