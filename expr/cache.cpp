// The expression cache. Bounded like the cache of parsed scripts: when it holds
// too many entries or too much text it is emptied; expressions that are running
// keep their own hold and are freed when they end. Very long texts are compiled
// for one use. Loop conditions come back with the same text at the same address,
// so a small table by address, checked against the text, answers most lookups
// without hashing.
#include "expr/cache.h"
#include "expr/expr.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

constexpr size_t kRecentSlots = 64;

struct ExprCache {
    std::unordered_map<std::string_view, CompiledExpr *> exprs; // keys point into source
    size_t bytes = 0;
    struct Recent {
        const char *text;   // where the text was last seen
        CompiledExpr *expr; // held by exprs
    } recent[kRecentSlots] = {};
};

namespace {

constexpr size_t kMaxEntries = 4096;
constexpr size_t kMaxBytes = 16u << 20;
constexpr size_t kMaxCachedText = 256u << 10;

void release(CompiledExpr *expr) {
    if (--expr->refCount == 0) delete expr;
}

void clear(ExprCache *cache) {
    for (auto &entry : cache->exprs) release(entry.second);
    cache->exprs.clear();
    cache->bytes = 0;
    for (auto &slot : cache->recent) slot = {};
}

ExprCache::Recent &recentSlot(ExprCache *cache, const char *text) {
    return cache->recent[(reinterpret_cast<uintptr_t>(text) >> 3) % kRecentSlots];
}

// The lookup by text, kept out of line so that the check of the recent slot,
// which answers most lookups, stays a small function.
[[gnu::noinline]] CompiledExpr *findOrCompile(Interp *ip, const char *text) {
    if (!ip->exprCache) ip->exprCache = new ExprCache;
    ExprCache *cache = ip->exprCache;
    std::string_view key(text, std::strlen(text));
    if (key.size() > kMaxCachedText) return QelCompileExpr(key);
    CompiledExpr *expr;
    auto found = cache->exprs.find(key);
    if (found != cache->exprs.end()) {
        expr = found->second;
    } else {
        if (cache->exprs.size() >= kMaxEntries || cache->bytes + key.size() > kMaxBytes) {
            clear(cache);
        }
        expr = QelCompileExpr(key);
        expr->refCount++; // the cache's hold
        cache->exprs.emplace(std::string_view(expr->source), expr);
        cache->bytes += key.size();
    }
    recentSlot(cache, text) = {text, expr};
    return expr;
}

}  // namespace

CompiledExpr *QelCachedExpr(Interp *ip, const char *text) {
    if (ExprCache *cache = ip->exprCache) {
        ExprCache::Recent &slot = recentSlot(cache, text);
        if (slot.text == text && std::strcmp(text, slot.expr->source.c_str()) == 0) return slot.expr;
    }
    return findOrCompile(ip, text);
}

void QelFreeExprCache(Qel_Interp *interp) {
    Interp *ip = QelAsInterp(interp);
    if (!ip->exprCache) return;
    clear(ip->exprCache);
    delete ip->exprCache;
    ip->exprCache = nullptr;
}
