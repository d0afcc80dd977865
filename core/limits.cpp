// Resource limits: the record each limited interpreter keeps, the checks made against
// every limit over an interpreter (its own and its masters'), the host's handler that
// may raise a limit when it is reached, and the C interface that sets them.
#include "core/limits.h"

#include "core/memory.h"
#include "core/nesting.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

int qelLimitsActive = 0;

constinit thread_local bool qelTextRefused = false;

namespace {

int memoryLimitsSet = 0; // memory limits set in the process now; accounts exist meanwhile

constinit thread_local Interp *evaluating = nullptr; // as EvaluatingScope says
constinit thread_local int exemptions = 0;           // LimitExemption scopes alive

const char *const kMessages[QEL_LIMIT_TYPES] = {
    "command count limit exceeded", "time limit exceeded", "memory limit exceeded",
    "value size limit exceeded"};
const char *const kCodeWords[QEL_LIMIT_TYPES] = {"COMMANDS", "TIME", "MEMORY", "SIZE"};

// Past this a time limit never ends; keeps the deadline's arithmetic in range.
constexpr int64_t kLongestTime = int64_t(1) << 40;

InterpLimits *limitsOf(Interp *ip) {
    if (!ip->limits) ip->limits = new InterpLimits;
    return ip->limits;
}

MemoryAccount *accountOf(Interp *ip) {
    if (!ip->account) {
        MemoryAccount *parent = ip->master ? accountOf(ip->master) : nullptr;
        if (parent) parent->holds++;
        ip->account = new MemoryAccount{0, parent, 1};
    }
    return ip->account;
}

// What a check is about: the command starting, or the value about to be built.
struct CheckPoint {
    bool countsCommand = false;
    size_t length = 0;     // bytes of the value being built
    size_t allocation = 0; // bytes of the block it needs
    LimitClock::time_point now{};
};

bool exceeded(Interp *owner, const InterpLimits *limits, int type, const CheckPoint &at) {
    switch (type) {
    case QEL_LIMIT_COMMANDS: return at.countsCommand && limits->commandsLeft <= 0;
    case QEL_LIMIT_TIME: return at.now >= limits->deadline;
    case QEL_LIMIT_MEMORY:
        return accountOf(owner)->bytes + at.allocation > uint64_t(limits->value[type]);
    default: return at.length > uint64_t(limits->value[type]);
    }
}

// A limit found exceeded: the handler may raise it; if it still holds, it is reached.
bool reach(Interp *owner, InterpLimits *limits, int type, const CheckPoint &at) {
    if (limits->handler) {
        limits->handler(limits->handlerData, owner, type);
        if (!limits->set[type]) return false;
        CheckPoint again = at;
        if (type == QEL_LIMIT_TIME) again.now = LimitClock::now();
        if (!exceeded(owner, limits, type, again)) return false;
    }
    limits->reached = type;
    return true;
}

// The first reached limit over ip, or null.
InterpLimits *reachedOver(Interp *ip) {
    for (Interp *at = ip; at; at = at->master) {
        if (at->limits && at->limits->reached >= 0) return at->limits;
    }
    return nullptr;
}

// Checks the given limits of every interpreter over ip; true when one is reached.
bool anyReached(Interp *ip, std::initializer_list<int> types, CheckPoint &at) {
    bool clockRead = false;
    for (Interp *owner = ip; owner; owner = owner->master) {
        InterpLimits *limits = owner->limits;
        if (!limits) continue;
        if (limits->reached >= 0) return true;
        for (int type : types) {
            if (!limits->set[type]) continue;
            if (type == QEL_LIMIT_TIME && !clockRead) {
                at.now = LimitClock::now();
                clockRead = true;
            }
            if (exceeded(owner, limits, type, at) && reach(owner, limits, type, at)) return true;
        }
        if (at.countsCommand && limits->set[QEL_LIMIT_COMMANDS]) limits->commandsLeft--;
    }
    return false;
}

void unset(InterpLimits *limits, int type) {
    if (!limits->set[type]) return;
    limits->set[type] = false;
    qelLimitsActive--;
    if (type == QEL_LIMIT_MEMORY) memoryLimitsSet--;
    if (limits->reached == type) limits->reached = -1;
}

bool validType(int type) { return type >= 0 && type < QEL_LIMIT_TYPES; }

}  // namespace

bool QelRefuseText() {
    if (QelEvaluating()) qelTextRefused = true;
    return false;
}

int QelTextRefusal(Interp *ip, int code) {
    qelTextRefused = false;
    if (code == QEL_ERROR) return code;
    Qel_ResetResult(ip);
    Qel_SetResult(ip, const_cast<char *>(qelStringTooLong), QEL_RESULT_STATIC);
    return QEL_ERROR;
}

int QelLimitFailure(Interp *ip) {
    InterpLimits *limits = reachedOver(ip);
    if (!limits) return qelTextRefused ? QelTextRefusal(ip, QEL_OK) : QEL_ERROR;
    qelTextRefused = false;
    int type = limits->reached;
    Qel_ResetResult(ip);
    Qel_SetResult(ip, const_cast<char *>(kMessages[type]), QEL_RESULT_STATIC);
    std::string value = std::to_string(limits->value[type]);
    Qel_SetErrorCode(ip, "LIMIT", kCodeWords[type], value.c_str(), nullptr);
    return QEL_ERROR;
}

int QelLimitCheckSlow(Interp *ip, bool countsCommand) {
    CheckPoint at;
    at.countsCommand = countsCommand;
    if (!anyReached(ip, {QEL_LIMIT_COMMANDS, QEL_LIMIT_TIME, QEL_LIMIT_MEMORY}, at)) return QEL_OK;
    return QelLimitFailure(ip);
}

int QelLimitAfterScriptSlow(Interp *ip, int code) {
    if (qelTextRefused) code = QelTextRefusal(ip, code);
    if (InterpLimits *limits = reachedOver(ip)) {
        if (code != QEL_ERROR || std::strcmp(ip->resultString, kMessages[limits->reached]) != 0) {
            QelLimitFailure(ip);
        }
        code = QEL_ERROR;
    }
    return code;
}

void QelLimitNewCallSlow(Interp *ip) {
    // Commands and time stay reached until set again. A limit over an interpreter
    // still running keeps it unwinding, whatever starts below it.
    for (Interp *owner = ip; owner && owner->nestingLevel == 0; owner = owner->master) {
        InterpLimits *limits = owner->limits;
        if (limits && (limits->reached == QEL_LIMIT_MEMORY || limits->reached == QEL_LIMIT_SIZE)) {
            limits->reached = -1;
        }
    }
}

bool QelValueFitsSlow(size_t length, size_t allocation) {
    if (exemptions || !evaluating) return true;
    CheckPoint at;
    at.length = length;
    at.allocation = allocation;
    return !anyReached(evaluating, {QEL_LIMIT_SIZE, QEL_LIMIT_MEMORY}, at);
}

bool QelLimitTimeUpSlow() {
    if (!evaluating) return false;
    CheckPoint at;
    return anyReached(evaluating, {QEL_LIMIT_TIME}, at);
}

long QelLimitTimeLeft() {
    if (!qelLimitsActive || !evaluating) return -1;
    long left = -1;
    LimitClock::time_point now = LimitClock::now();
    for (Interp *owner = evaluating; owner; owner = owner->master) {
        InterpLimits *limits = owner->limits;
        if (!limits) continue;
        if (limits->reached >= 0) return 0;
        if (!limits->set[QEL_LIMIT_TIME]) continue;
        int64_t ms = std::chrono::ceil<std::chrono::milliseconds>(limits->deadline - now).count();
        ms = std::clamp<int64_t>(ms, 0, kLongestTime);
        if (left < 0 || ms < left) left = static_cast<long>(ms);
    }
    return left;
}

bool QelLimitReached(Interp *ip) { return qelLimitsActive && reachedOver(ip); }

void EvaluatingScope::enter(Interp *ip) {
    savedInterp_ = evaluating;
    savedAccount_ = qelChargedAccount;
    evaluating = ip;
    qelChargedAccount = memoryLimitsSet ? accountOf(ip) : nullptr;
    entered_ = true;
}

void EvaluatingScope::leave() {
    evaluating = savedInterp_;
    qelChargedAccount = savedAccount_;
}

LimitExemption::LimitExemption() { exemptions++; }
LimitExemption::~LimitExemption() { exemptions--; }

void QelFreeLimits(Interp *ip) {
    // An interpreter may be destroyed as its own outermost evaluation ends: nothing
    // done until that evaluation's scope is left may point at it or its account.
    if (evaluating == ip) evaluating = nullptr;
    if (qelChargedAccount && qelChargedAccount == ip->account) qelChargedAccount = nullptr;
    if (InterpLimits *limits = ip->limits) {
        for (int type = 0; type < QEL_LIMIT_TYPES; type++) unset(limits, type);
        delete limits;
        ip->limits = nullptr;
    }
    QelReleaseAccount(ip->account);
    ip->account = nullptr;
}

extern "C" {

int Qel_SetLimit(Qel_Interp *interp, int type, int64_t value) {
    if (!interp || !validType(type) || value < 0) return QEL_ERROR;
    Interp *ip = QelAsInterp(interp);
    InterpLimits *limits = limitsOf(ip);
    if (!limits->set[type]) {
        limits->set[type] = true;
        qelLimitsActive++;
        if (type == QEL_LIMIT_MEMORY) memoryLimitsSet++;
    }
    limits->value[type] = value;
    if (limits->reached == type) limits->reached = -1;
    switch (type) {
    case QEL_LIMIT_COMMANDS: limits->commandsLeft = value; break;
    case QEL_LIMIT_TIME:
        limits->deadline = LimitClock::now() +
                           std::chrono::milliseconds(std::min(value, kLongestTime));
        break;
    case QEL_LIMIT_MEMORY: accountOf(ip); break; // counting starts now
    }
    return QEL_OK;
}

int Qel_GetLimit(Qel_Interp *interp, int type, int64_t *valueOut) {
    if (!interp || !validType(type)) return 0;
    InterpLimits *limits = QelAsInterp(interp)->limits;
    if (!limits || !limits->set[type]) return 0;
    if (valueOut) *valueOut = limits->value[type];
    return 1;
}

void Qel_ClearLimit(Qel_Interp *interp, int type) {
    if (!interp || !validType(type)) return;
    if (InterpLimits *limits = QelAsInterp(interp)->limits) unset(limits, type);
}

void Qel_SetLimitHandler(Qel_Interp *interp, Qel_LimitProc *proc, void *data) {
    if (!interp) return;
    InterpLimits *limits = limitsOf(QelAsInterp(interp));
    limits->handler = proc;
    limits->handlerData = data;
}

}  // extern "C"
