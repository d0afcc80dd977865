// Resource limits: what an interpreter, and every slave below it, may spend (commands
// started, wall-clock time, memory held by its values, the size of any one value), and
// the checks that the evaluator, the building sites and the long-running built-ins make
// against them; and the refusal of values past the largest text, which goes the same
// way whether or not limits are set. While no limit is set anywhere each check costs
// one test of qelLimitsActive.
#pragma once

#include "core/interp.h"
#include "core/memory.h"

#include <chrono>
#include <cstddef>

extern int qelLimitsActive; // limits set in the process now

// Set while a value refused for passing the largest text waits for the evaluator
// running on this thread to report it as the failure of the command that built it.
extern constinit thread_local bool qelTextRefused __attribute__((tls_model("initial-exec")));

using LimitClock = std::chrono::steady_clock;

constexpr int QEL_LIMIT_TYPES = 4; // QEL_LIMIT_COMMANDS .. QEL_LIMIT_SIZE

// The limits set on one interpreter; made when the first is set or a handler installed.
struct InterpLimits {
    bool set[QEL_LIMIT_TYPES] = {};      // which limits are set
    int64_t value[QEL_LIMIT_TYPES] = {}; // each as last set, for reading back and errorCode
    int64_t commandsLeft = 0;            // commands that may still start
    LimitClock::time_point deadline;     // end of the time limit
    int reached = -1; // the limit reached, or -1; while set, the interpreter and its
                      // slaves unwind to where their master called in
    Qel_LimitProc *handler = nullptr; // the host's procedure run when a limit is reached
    void *handlerData = nullptr;
};

// Counts a command (or a loop turn, when countsCommand) against every commands limit
// over ip and checks its deadlines and the limits already reached. QEL_OK, or
// QEL_ERROR with the limit's message and errorCode in ip.
int QelLimitCheckSlow(Interp *ip, bool countsCommand);
inline int QelLimitCheck(Interp *ip, bool countsCommand) {
    return qelLimitsActive ? QelLimitCheckSlow(ip, countsCommand) : QEL_OK;
}

// A turn of a loop's body counts as a command.
inline int QelLimitLoopTurn(Qel_Interp *interp) { return QelLimitCheck(QelAsInterp(interp), true); }

// Where a script run ends: a refusal still pending is reported as QelTextRefusal
// says; if a limit over ip was reached meanwhile (a catch may have hidden it) the code
// becomes QEL_ERROR with the limit's message.
int QelLimitAfterScriptSlow(Interp *ip, int code);
inline int QelLimitAfterScript(Interp *ip, int code) {
    return qelLimitsActive || qelTextRefused ? QelLimitAfterScriptSlow(ip, code) : code;
}

// Where an evaluation starts in ip while nothing of ip runs: memory and size limits
// stop one call, so one reached by an earlier call, now wholly unwound, holds no more.
// It stays reached until here so that nothing of the interpreter runs while that
// call unwinds and its error goes back (traces, bgerror).
void QelLimitNewCallSlow(Interp *ip);
inline void QelLimitNewCall(Interp *ip) {
    if (qelLimitsActive && ip->nestingLevel == 0) QelLimitNewCallSlow(ip);
}

// Refuses a value that would pass the largest text; false. While an evaluation runs on
// this thread the refusal is left pending for it; a host building outside of any
// evaluation only sees what the refusing site leaves (an unchanged or empty text).
bool QelRefuseText();

// The end of a command that built while a refusal was pending: its own error stands,
// any other completion becomes the error "string too long". Clears the refusal.
int QelTextRefusal(Interp *ip, int code);

// True when building a value of `length` bytes with a new block of `allocation` bytes
// stays within the largest text and within the size and memory limits over the
// interpreter evaluating now (and no limit over it is reached). A false answer leaves
// the refusal pending or marks the limit reached: the site then builds nothing and
// the evaluator reports it.
bool QelValueFitsSlow(size_t length, size_t allocation);
inline bool QelValueFits(size_t length, size_t allocation) {
    if (length > QEL_MAX_TEXT) [[unlikely]] return QelRefuseText();
    return !qelLimitsActive || QelValueFitsSlow(length, allocation);
}

// True (and the limit marked reached) once a time limit over the interpreter
// evaluating now has passed; for long-running work that has no interpreter at hand.
bool QelLimitTimeUpSlow();
inline bool QelLimitTimeUp() { return qelLimitsActive && QelLimitTimeUpSlow(); }

// Milliseconds left before the nearest deadline over the interpreter evaluating now,
// or -1 when no time limit bounds it; waits sleep no longer than this.
long QelLimitTimeLeft();

// True when a limit over ip is reached: the interpreter is unwinding.
bool QelLimitReached(Interp *ip);

// Leaves the message and errorCode of the limit reached over ip in ip, or else
// "string too long" for a pending refusal; QEL_ERROR. Clears the refusal.
int QelLimitFailure(Interp *ip);

// While alive, ip is the interpreter evaluating: what is built is held to its limits
// and the memory allocated is charged to it.
class EvaluatingScope {
public:
    explicit EvaluatingScope(Interp *ip) {
        if (qelLimitsActive) enter(ip);
    }
    ~EvaluatingScope() {
        if (entered_) leave();
    }
    EvaluatingScope(const EvaluatingScope &) = delete;
    EvaluatingScope &operator=(const EvaluatingScope &) = delete;

private:
    void enter(Interp *ip);
    void leave();
    Interp *savedInterp_ = nullptr;
    struct MemoryAccount *savedAccount_ = nullptr;
    bool entered_ = false;
};

// While alive, the error information written goes through whatever the limits say:
// the message of a reached limit must reach the master.
class LimitExemption {
public:
    LimitExemption();
    ~LimitExemption();
    LimitExemption(const LimitExemption &) = delete;
    LimitExemption &operator=(const LimitExemption &) = delete;
};

// Drops the interpreter's limits and its memory account; run when it is destroyed.
void QelFreeLimits(Interp *ip);
