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

// The list of -1 initializers of patternLengths has one entry per slot, so it has to change
// together with this number.
constexpr int kCacheSlots = 5;

}  // namespace

// An interpreter's compiled patterns, most recently used first, kept as its
// association "qelRegexp".
struct RegExpCache {
    // Slots fill from the front without gaps, so the first null pattern marks the end of the used
    // ones; DeleteCache stops there.
    char *patterns[kCacheSlots] = {};
    // Kept because a pattern may contain NUL bytes, so its text alone does not tell where it ends.
    int patternLengths[kCacheSlots] = {-1, -1, -1, -1, -1};
    Qel_RegExp *programs[kCacheSlots] = {};
    RegExpHold *holds = nullptr; // holds on cached programs, innermost first
};

namespace {

constexpr const char *kCacheKey = "qelRegexp";

void DeleteCache(void *data, Qel_Interp *) {
    auto *cache = static_cast<RegExpCache *>(data);
    for (int i = 0; i < kCacheSlots && cache->patterns[i]; i++) {
        QelFree(cache->patterns[i]);
        QelFree(cache->programs[i]);
    }
    delete cache;
}

// Creates the cache on first use and registers DeleteCache with it, so that removing the
// association frees the cached patterns and programs.
RegExpCache *cacheOf(Interp *ip) {
    auto *cache = static_cast<RegExpCache *>(Qel_GetAssocData(ip, kCacheKey, nullptr));
    if (!cache) {
        cache = new RegExpCache;
        Qel_SetAssocData(ip, kCacheKey, DeleteCache, cache);
    }
    return cache;
}

// Moves cache slots 0..count-1 one place down, freeing slot 0.
void shiftDown(RegExpCache *cache, int count) {
    // Goes from the high end so that each entry is read before it is overwritten. The entry in
    // slot `count` is lost, so callers save or release it first, and they refill slot 0, which
    // still holds its old pointers.
    for (int i = count; i > 0; i--) {
        cache->patterns[i] = cache->patterns[i - 1];
        cache->patternLengths[i] = cache->patternLengths[i - 1];
        cache->programs[i] = cache->programs[i - 1];
    }
}

// The slot holding `pattern`, or -1.
int findCached(RegExpCache *cache, const char *pattern, size_t length) {
    // The cast below would cut a longer length, which could then equal a short stored one and let
    // memcmp read past the stored text.
    if (length > INT_MAX) return -1;
    for (int i = 0; i < kCacheSlots; i++) {
        if (cache->patterns[i] != nullptr &&
            cache->patternLengths[i] == static_cast<int>(length) &&
            std::memcmp(cache->patterns[i], pattern, length) == 0) {
            return i;
        }
    }
    return -1;
}

} // namespace

extern "C" Qel_RegExp *Qel_RegExpCompile(Qel_Interp *interp, const char *pattern) {
    if (pattern == nullptr) {
        QelRegError("NULL argument");
        Qel_AppendResult(interp, "couldn't compile regular expression pattern: ",
                         QelGetRegError(), nullptr);
        return nullptr;
    }
    return QelRegExpCompileBytes(interp, pattern, std::strlen(pattern));
}

// The returned program stays owned by the cache: callers must not free it, and it lasts only until
// enough other patterns push it out, unless a RegExpHold covers it. A pattern that fails to
// compile leaves the cached entries as they were.
Qel_RegExp *QelRegExpCompileBytes(Qel_Interp *interp, const char *pattern, size_t length) {
    RegExpCache *cache = cacheOf(QelAsInterp(interp));
    int hit = findCached(cache, pattern, length);
    if (hit >= 0) {
        char *text = cache->patterns[hit];
        Qel_RegExp *re = cache->programs[hit];
        // With a hit in slot 2, slots 0 and 1 move to 1 and 2, and the saved entry goes to slot 0.
        // A hit in slot 0 moves nothing.
        shiftDown(cache, hit);
        cache->patterns[0] = text;
        cache->patternLengths[0] = static_cast<int>(length);
        cache->programs[0] = re;
        return re;
    }

    QelRegError(nullptr);
    Qel_RegExp *re = QelRegCompBytes(pattern, length);
    if (re == nullptr) {
        Qel_AppendResult(interp, "couldn't compile regular expression pattern: ",
                         QelGetRegError(), nullptr);
        return nullptr;
    }
    int last = kCacheSlots - 1;
    // The last slot is occupied only when the cache is full. The pattern text can go at once, but
    // a hold may still need the program.
    if (cache->patterns[last] != nullptr) {
        QelFree(cache->patterns[last]);
        QelReleaseEvicted(cache, cache->programs[last]);
    }
    shiftDown(cache, last);
    cache->patterns[0] = static_cast<char *>(QelAlloc(length + 1));
    // Copies the byte after the pattern too, so `pattern[length]` must be readable.
    std::memcpy(cache->patterns[0], pattern, length + 1);
    cache->patternLengths[0] = static_cast<int>(length);
    cache->programs[0] = re;
    return re;
}

extern "C" int Qel_RegExpExec(Qel_Interp *interp, Qel_RegExp *re, const char *string,
                              const char *start) {
    // A null string gets a null end, since strlen must not be called on it.
    return QelRegExpExecBytes(interp, re, string, string ? string + std::strlen(string) : nullptr,
                              start);
}

int QelRegExpExecBytes(Qel_Interp *interp, Qel_RegExp *re, const char *string, const char *end,
                       const char *start) {
    // Failure is recognised below by the message and not by the return value, so a message left
    // from an earlier call has to be cleared first.
    QelRegError(nullptr);
    int match = QelRegExecBytes(re, string, end, start);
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

// As the matchers require, a NUL must follow the subject at `string + length`; NULs before that
// are ordinary bytes. Returns -1 when either compiling or matching fails.
int QelRegExpMatchBytes(Qel_Interp *interp, const char *string, size_t length,
                        const char *pattern, size_t patternLength) {
    Qel_RegExp *re = QelRegExpCompileBytes(interp, pattern, patternLength);
    if (re == nullptr) return -1;
    return QelRegExpExecBytes(interp, re, string, string + length, string);
}

// Pushes this hold on the cache's list. `cache_` is declared before `outer_`, so it is already set
// when `outer_` reads the list head.
RegExpHold::RegExpHold(Qel_Interp *interp, Qel_RegExp *re)
    : cache_(cacheOf(QelAsInterp(interp))), re_(re), outer_(cache_->holds) {
    cache_->holds = this;
}

RegExpHold::~RegExpHold() {
    // Right only for the innermost hold, so holds must end in the reverse order of their creation.
    cache_->holds = outer_;
    if (!evicted_) return;
    // Holds nest, so an outer hold on the same program outlives this one.
    for (RegExpHold *hold = outer_; hold; hold = hold->outer_) {
        if (hold->re_ == re_) return;
    }
    QelFree(re_);
}

void QelReleaseEvicted(RegExpCache *cache, Qel_RegExp *re) {
    bool held = false;
    for (RegExpHold *hold = cache->holds; hold; hold = hold->outer_) {
        // Marks every hold on the program without stopping at the first, because the outermost one
        // frees it and must know that it was evicted.
        if (hold->re_ == re) hold->evicted_ = held = true;
    }
    if (!held) QelFree(re);
}
