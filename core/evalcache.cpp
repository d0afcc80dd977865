// The per-interpreter cache of parsed scripts, keyed by their text (all its bytes). Loop bodies,
// procedure bodies and scripts evaluated again and again are parsed only once.
// When the cache outgrows its bounds it is emptied; scripts that are running keep
// their own hold and are freed when they end. Bodies come back with the same text
// at the same address, so a small table by address, checked against the text,
// answers most lookups without hashing; a script given as a value is found by the
// value's identity.
#include "core/eval.h"

#include "core/value.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

constexpr size_t kRecentSlots = 64;

struct EvalCache {
    std::unordered_map<std::string_view, CompiledScript *> scripts[2]; // by bracket mode
    size_t bytes = 0;
    struct Recent {
        const char *text;       // where the text was last seen
        CompiledScript *script; // held by scripts
    } recent[2][kRecentSlots] = {};
    struct ByValue {
        Value *text;            // held, so that its address stays its own
        CompiledScript *script; // held
    } byValue[kRecentSlots] = {};
};

namespace {

constexpr size_t kMaxEntries = 4096;
constexpr size_t kMaxBytes = 16u << 20;
constexpr size_t kMaxCachedScript = 256u << 10; // larger texts are parsed for one use

void release(CompiledScript *script) {
    if (--script->refCount == 0) QelFreeCompiledScript(script);
}

void clear(EvalCache *cache) {
    for (auto &table : cache->scripts) {
        for (auto &entry : table) release(entry.second);
        table.clear();
    }
    cache->bytes = 0;
    for (auto &slots : cache->recent) {
        for (auto &slot : slots) slot = {};
    }
    for (auto &slot : cache->byValue) {
        if (slot.text) {
            QelReleaseValueHold(slot.text);
            release(slot.script);
        }
        slot = {};
    }
}

// The slot of an address. Values and texts lie a few dozen bytes apart, so the
// address is mixed before its top bits pick one of the slots.
static_assert(kRecentSlots == 64);
size_t slotOf(const void *address) {
    return (reinterpret_cast<uintptr_t>(address) * 0x9E3779B97F4A7C15ull) >> 58;
}

size_t valueSlot(const Value *text) { return slotOf(text); }

}  // namespace

CompiledScript *QelCachedScript(Interp *ip, std::string_view key, bool bracketTerminated) {
    if (!ip->evalCache) ip->evalCache = new EvalCache;
    EvalCache *cache = ip->evalCache;
    const char *text = key.data();
    EvalCache::Recent &slot =
        cache->recent[bracketTerminated][slotOf(text)];
    if (slot.text == text && key == std::string_view(slot.script->source)) return slot.script;

    if (key.size() > kMaxCachedScript) return QelCompileScript(key, bracketTerminated);
    auto &table = cache->scripts[bracketTerminated];
    CompiledScript *script;
    auto found = table.find(key);
    if (found != table.end()) {
        script = found->second;
    } else {
        if (table.size() + cache->scripts[!bracketTerminated].size() >= kMaxEntries ||
            cache->bytes + key.size() > kMaxBytes) {
            clear(cache);
        }
        script = QelCompileScript(key, bracketTerminated);
        script->refCount++; // the cache's hold
        table.emplace(std::string_view(script->source), script);
        cache->bytes += key.size();
    }
    slot = {text, script};
    return script;
}

CompiledScript *QelCachedScriptValue(Interp *ip, Value *text) {
    if (ip->evalCache && ip->evalCache->byValue[valueSlot(text)].text == text) {
        return ip->evalCache->byValue[valueSlot(text)].script;
    }
    // Looking the text up may empty the cache, so the slot is taken afterwards.
    CompiledScript *script = QelCachedScript(ip, QelValueView(text), false);
    EvalCache::ByValue &slot = ip->evalCache->byValue[valueSlot(text)];
    if (slot.text) {
        QelReleaseValueHold(slot.text);
        release(slot.script);
    }
    QelHoldValue(text);
    script->refCount++;
    slot = {text, script};
    return script;
}

void QelFreeEvalCache(Interp *ip) {
    if (!ip->evalCache) return;
    clear(ip->evalCache);
    delete ip->evalCache;
    ip->evalCache = nullptr;
}
