// The interpreter's side of the regular-expression engine: each interpreter
// keeps its five most recently used patterns compiled, since scripts tend to
// match the same few patterns in loops, and the engine's messages are turned
// into interpreter results here. A command that runs scripts between matches
// holds its program (regcache.h), so the cache never frees it under the command.
#include "regexp/regcache.h"
#include "regexp/regexp.h"

#include <climits>
#include <cstring>

namespace {

// Moves cache slots 0..count-1 one place down, freeing slot 0.
void shiftDown(Interp *iPtr, int count) {
    for (int i = count; i > 0; i--) {
        iPtr->cachedPatterns[i] = iPtr->cachedPatterns[i - 1];
        iPtr->cachedPatternLengths[i] = iPtr->cachedPatternLengths[i - 1];
        iPtr->cachedPrograms[i] = iPtr->cachedPrograms[i - 1];
    }
}

// The slot holding `pattern`, or -1.
int findCached(Interp *iPtr, const char *pattern, size_t length) {
    if (length > INT_MAX) return -1;
    for (int i = 0; i < QEL_REGEXP_CACHE_SLOTS; i++) {
        if (iPtr->cachedPatterns[i] != nullptr &&
            iPtr->cachedPatternLengths[i] == static_cast<int>(length) &&
            std::memcmp(iPtr->cachedPatterns[i], pattern, length) == 0) {
            return i;
        }
    }
    return -1;
}

} // namespace

extern "C" Qel_RegExp *Qel_RegExpCompile(Qel_Interp *interp, const char *pattern) {
    Interp *iPtr = asInterp(interp);
    size_t length = pattern ? std::strlen(pattern) : 0;
    int hit = pattern ? findCached(iPtr, pattern, length) : -1;
    if (hit >= 0) {
        char *text = iPtr->cachedPatterns[hit];
        Qel_RegExp *re = iPtr->cachedPrograms[hit];
        shiftDown(iPtr, hit);
        iPtr->cachedPatterns[0] = text;
        iPtr->cachedPatternLengths[0] = static_cast<int>(length);
        iPtr->cachedPrograms[0] = re;
        return re;
    }

    QelRegError(nullptr);
    Qel_RegExp *re = QelRegComp(pattern);
    if (re == nullptr) {
        Qel_AppendResult(interp, "couldn't compile regular expression pattern: ",
                         QelGetRegError(), nullptr);
        return nullptr;
    }
    int last = QEL_REGEXP_CACHE_SLOTS - 1;
    if (iPtr->cachedPatterns[last] != nullptr) {
        QelFree(iPtr->cachedPatterns[last]);
        QelReleaseEvicted(iPtr, iPtr->cachedPrograms[last]);
    }
    shiftDown(iPtr, last);
    iPtr->cachedPatterns[0] = static_cast<char *>(QelAlloc(length + 1));
    std::memcpy(iPtr->cachedPatterns[0], pattern, length + 1);
    iPtr->cachedPatternLengths[0] = static_cast<int>(length);
    iPtr->cachedPrograms[0] = re;
    return re;
}

extern "C" int Qel_RegExpExec(Qel_Interp *interp, Qel_RegExp *re, const char *string,
                              const char *start) {
    QelRegError(nullptr);
    int match = QelRegExec(re, string, start);
    if (QelGetRegError() != nullptr) {
        Qel_ResetResult(interp);
        Qel_AppendResult(interp, "error while matching regular expression: ", QelGetRegError(),
                         nullptr);
        return -1;
    }
    return match;
}

extern "C" void Qel_RegExpRange(Qel_RegExp *re, int index, const char **startOut,
                                const char **endOut) {
    if (index < 0 || index >= QEL_REGEXP_SLOTS) {
        *startOut = *endOut = nullptr;
        return;
    }
    *startOut = re->startPositions[index];
    *endOut = re->endPositions[index];
}

extern "C" int Qel_RegExpMatch(Qel_Interp *interp, const char *string, const char *pattern) {
    Qel_RegExp *re = Qel_RegExpCompile(interp, pattern);
    if (re == nullptr) return -1;
    return Qel_RegExpExec(interp, re, string, string);
}

RegExpHold::RegExpHold(Qel_Interp *interp, Qel_RegExp *re)
    : interp_(asInterp(interp)), re_(re), outer_(interp_->regexpHolds) {
    interp_->regexpHolds = this;
}

RegExpHold::~RegExpHold() {
    interp_->regexpHolds = outer_;
    if (!evicted_) return;
    // Holds nest, so an outer hold on the same program outlives this one.
    for (RegExpHold *hold = outer_; hold; hold = hold->outer_) {
        if (hold->re_ == re_) return;
    }
    QelFree(re_);
}

void QelReleaseEvicted(Interp *interp, Qel_RegExp *re) {
    bool held = false;
    for (RegExpHold *hold = interp->regexpHolds; hold; hold = hold->outer_) {
        if (hold->re_ == re) hold->evicted_ = held = true;
    }
    if (!held) QelFree(re);
}
