// The expression cache. Bounded like the cache of parsed scripts: when it holds
// too many entries or too much text it is emptied; expressions that are running
// keep their own hold and are freed when they end. Very long texts are compiled
// for one use. Most lookups are answered by one of two small tables without
// hashing the text: texts given as values are found by the value itself, which the
// table holds (a value that is shared never changes, so its text is the one
// compiled); loop conditions given as C strings come back with the same text at
// the same address, checked against the text.
#include "expr/cache.h"
#include "expr/expr.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

constexpr size_t kRecentSlots = 64; // in pairs

struct ExprCache {
    std::unordered_map<std::string_view, CompiledExpr *> exprs; // keys point into source
    size_t bytes = 0;
    struct RecentText {
        const char *text;   // where the text was last seen
        CompiledExpr *expr; // held by exprs
    } recentTexts[kRecentSlots] = {};
    struct RecentValue {
        Value *text;        // held
        CompiledExpr *expr; // held by exprs
    } recentValues[kRecentSlots] = {};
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
    for (auto &slot : cache->recentTexts) slot = {};
    for (auto &slot : cache->recentValues) {
        if (slot.text) QelReleaseValueHold(slot.text);
        slot = {};
    }
}

// The first of the two slots an address may be kept in. The bits are mixed, as
// values and texts lie at regular strides; two ways per address keep two texts
// that map alike (a loop's condition and its body's expression) from evicting
// each other on every turn.
size_t slotIndex(const void *address) {
    uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)) * 0x9E3779B97F4A7C15u;
    return static_cast<size_t>(mixed >> 59) * 2; // 32 pairs
}

// The lookup by text: the compiled form held by the cache, or one compiled for a
// single use (refCount 0) when the text is too long to keep.
CompiledExpr *findOrCompile(Interp *ip, std::string_view key) {
    if (!ip->exprCache) ip->exprCache = new ExprCache;
    ExprCache *cache = ip->exprCache;
    if (key.size() > kMaxCachedText) return QelCompileExpr(key);
    auto found = cache->exprs.find(key);
    if (found != cache->exprs.end()) return found->second;
    if (cache->exprs.size() >= kMaxEntries || cache->bytes + key.size() > kMaxBytes) {
        clear(cache);
    }
    CompiledExpr *expr = QelCompileExpr(key);
    expr->refCount++; // the cache's hold
    cache->exprs.emplace(std::string_view(expr->source), expr);
    cache->bytes += key.size();
    return expr;
}

// Kept out of line, so that the checks of the recent slots, which answer most
// lookups, stay small functions.
[[gnu::noinline]] CompiledExpr *findText(Interp *ip, const char *text) {
    CompiledExpr *expr = findOrCompile(ip, std::string_view(text, std::strlen(text)));
    if (expr->refCount != 0) {
        ExprCache::RecentText *pair = &ip->exprCache->recentTexts[slotIndex(text)];
        pair[1] = pair[0];
        pair[0] = {text, expr};
    }
    return expr;
}

[[gnu::noinline]] CompiledExpr *findValue(Interp *ip, Value *text) {
    CompiledExpr *expr = findOrCompile(ip, QelValueView(text));
    if (expr->refCount != 0) {
        ExprCache::RecentValue *pair = &ip->exprCache->recentValues[slotIndex(text)];
        QelHoldValue(text);
        if (pair[1].text) QelReleaseValueHold(pair[1].text);
        pair[1] = pair[0];
        pair[0] = {text, expr};
    }
    return expr;
}

}  // namespace

CompiledExpr *QelCachedExpr(Interp *ip, const char *text) {
    if (ExprCache *cache = ip->exprCache) {
        const ExprCache::RecentText *pair = &cache->recentTexts[slotIndex(text)];
        for (int way = 0; way < 2; way++) {
            const ExprCache::RecentText &slot = pair[way];
            if (slot.text == text && std::strcmp(text, slot.expr->source.c_str()) == 0) return slot.expr;
        }
    }
    return findText(ip, text);
}

CompiledExpr *QelCachedExprOfValue(Interp *ip, Value *text) {
    if (ExprCache *cache = ip->exprCache) {
        const ExprCache::RecentValue *pair = &cache->recentValues[slotIndex(text)];
        if (pair[0].text == text) return pair[0].expr;
        if (pair[1].text == text) return pair[1].expr;
    }
    return findValue(ip, text);
}

void QelFreeExprCache(Qel_Interp *interp) {
    Interp *ip = QelAsInterp(interp);
    if (!ip->exprCache) return;
    clear(ip->exprCache);
    delete ip->exprCache;
    ip->exprCache = nullptr;
}
