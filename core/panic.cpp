// Qel_Panic, the single exit for unrecoverable internal errors. A host may install its
// own procedure; the default reports on the runtime's stderr and aborts.
#include "qel.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

static Qel_PanicProc *panicProc = nullptr;

void Qel_SetPanicProc(Qel_PanicProc *proc) { panicProc = proc; }

void Qel_Panic(const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (panicProc) {
        // A variadic call cannot be forwarded, so the installed procedure receives
        // the finished message. The buffer is on the stack: a panic about exhausted
        // memory must not allocate.
        char message[1024];
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        panicProc("%s", message);
        return;
    }
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}
