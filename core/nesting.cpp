// The process's bound on evaluation depth: a count of the activations running on
// each thread, whatever their interpreter, and a check of the stack left below
// the newest one.
#include "core/nesting.h"

#include <pthread.h>

#include <cstdint>

const char qelNestingMessage[] = "too many nested calls to Qel_Eval (infinite loop?)";

namespace {

// Stack kept free below the deepest activation for what the commands it runs use
// without asking: library calls, the pattern matcher, the parsers' first levels.
constexpr size_t kReserve = 128 * 1024 * QEL_FRAME_SCALE;

struct ThreadStack {
    bool known = false;   // the bounds below have been looked up
    uintptr_t low = 0;    // lowest address of the stack; all three 0 if unknown
    uintptr_t floor = 0;  // lowest address an activation may start at
    uintptr_t high = 0;   // highest address of the stack
    int depth = 0;        // activations running on this thread
};

// Initial-exec: the library is small enough for the static TLS area, and a
// guard on every activation should not pay for a general TLS lookup.
[[gnu::tls_model("initial-exec")]] thread_local ThreadStack threadStack;

// Finds the thread's stack. A reserve of at most half the stack keeps small
// stacks usable.
void findStack(ThreadStack &stack) {
    stack.known = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void *base;
    size_t size;
    if (pthread_attr_getstack(&attr, &base, &size) == 0) {
        stack.low = reinterpret_cast<uintptr_t>(base);
        stack.floor = stack.low + (size / 2 < kReserve ? size / 2 : kReserve);
        stack.high = stack.low + size;
    }
    pthread_attr_destroy(&attr);
}

// Bytes of stack left below `here`. Code running on a stack other than the
// thread's own (a signal stack, a coroutine) is not judged: it has "enough".
size_t stackLeft(ThreadStack &stack, uintptr_t here) {
    if (!stack.known) findStack(stack);
    if (here < stack.low || here >= stack.high) return SIZE_MAX;
    return here - stack.low;
}

uintptr_t currentFrame() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

}  // namespace

NestingGuard::NestingGuard(Interp *interp) : depth_(nullptr) {
    if (QelTakeNesting(interp)) depth_ = &threadStack.depth;
}

bool QelTakeNesting(Interp *interp) {
    ThreadStack &stack = threadStack;
    if (stack.depth < interp->maxNestingLevel &&
        stackLeft(stack, currentFrame()) >= stack.floor - stack.low) {
        stack.depth++;
        return true;
    }
    Qel_SetResult(interp, const_cast<char *>(qelNestingMessage), QEL_RESULT_STATIC);
    return false;
}

void QelGiveNesting() { threadStack.depth--; }

bool QelEvaluating() { return threadStack.depth > 0; }

namespace {

struct StackJob {
    void (*work)(void *);
    void *data;
};

void *runJob(void *job) {
    auto *j = static_cast<StackJob *>(job);
    j->work(j->data);
    return nullptr;
}

}  // namespace

void QelRunWithStack(size_t needed, void (*work)(void *), void *data) {
    if (stackLeft(threadStack, currentFrame()) >= needed) {
        work(data);
        return;
    }
    StackJob job{work, data};
    pthread_attr_t attr;
    pthread_t thread;
    bool started = false;
    if (pthread_attr_init(&attr) == 0) {
        started = pthread_attr_setstacksize(&attr, needed + kReserve) == 0 &&
                  pthread_create(&thread, &attr, runJob, &job) == 0;
        pthread_attr_destroy(&attr);
    }
    // Without a thread the work runs here, held only by its own depth limits.
    if (started) {
        pthread_join(thread, nullptr);
    } else {
        work(data);
    }
}
