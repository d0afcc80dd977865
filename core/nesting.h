// The bound on how deep evaluation nests on the machine stack. Each interpreter
// counts its own activations, but scripts reach one another across interpreters
// (aliases, slaves, event handlers run by a nested update or vwait), so the
// activations of every interpreter on the thread are counted together; and since
// the stack's size and what each level takes vary with the host and the build,
// the stack's actual headroom is checked as well.
#pragma once

#include "core/interp.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <type_traits>

// How many times the usual stack a frame takes in the instrumented build.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t QEL_FRAME_SCALE = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t QEL_FRAME_SCALE = 4;
#else
constexpr size_t QEL_FRAME_SCALE = 1;
#endif
#else
constexpr size_t QEL_FRAME_SCALE = 1;
#endif

// Stack that one level of a recursive parser takes, with room to spare.
constexpr size_t QEL_STACK_PER_LEVEL = 1024 * QEL_FRAME_SCALE;

// The stack a recursive parse of text may take: one level for each of its
// characters in `openers` (what opens a deeper level), at most maxLevels, and one more.
inline size_t QelParseStack(std::string_view text, std::string_view openers, size_t maxLevels) {
    size_t levels = 0;
    for (char opener : openers) levels += std::count(text.begin(), text.end(), opener);
    if (levels > maxLevels) levels = maxLevels;
    return (levels + 1) * QEL_STACK_PER_LEVEL;
}

// The message of every failure to nest deeper.
extern const char qelNestingMessage[];

// Takes one activation (a script run or an alias call) for as long as it lives.
// Refused when the activations of all interpreters on this thread have reached
// the interpreter's limit or the stack is close to its end; the interpreter's
// result then holds the nesting message.
class NestingGuard {
public:
    explicit NestingGuard(Interp *interp);
    ~NestingGuard() {
        if (depth_) --*depth_;
    }
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;
    bool allowed() const { return depth_ != nullptr; }

private:
    int *depth_; // the thread's count of activations, which this one raised; null if refused
};

// The same as a guard's, taken and given back by hand: for bodies the machine runs
// in line, as activations of their own would run. False (and the nesting message
// the result) when refused.
bool QelTakeNesting(Interp *interp);
void QelGiveNesting();

// True while an activation runs on this thread: a script evaluates here.
bool QelEvaluating();

// Runs work(data) with at least `needed` bytes of stack: here when the thread has
// that much left, else on a helper thread with a stack of that size, which the
// caller waits for. Only for work that touches no interpreter, such as parsing,
// whose recursion must not depend on how deep the caller already is.
void QelRunWithStack(size_t needed, void (*work)(void *), void *data);

template <class Work> void QelWithStack(size_t needed, Work &&work) {
    using Body = std::remove_reference_t<Work>;
    QelRunWithStack(needed, [](void *body) { (*static_cast<Body *>(body))(); }, &work);
}
