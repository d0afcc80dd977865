// The heap as the process holds it, for tests that bound what the library allocates.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void *, size_t), void (*freeHook)(const volatile void *));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *block);
#endif

// Bytes the process holds on the heap now and at most since the last reset; known
// only where the sanitizer's allocator reports each block.
class HeapWatch {
public:
    static bool available() {
#if defined(__SANITIZE_ADDRESS__)
        static bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        return installed;
#else
        return false;
#endif
    }
    static void reset() { peak = current.load(); }
    static long long held() { return current.load(); }
    static long long highest() { return peak.load(); }

private:
    static inline std::atomic<long long> current{0};
    static inline std::atomic<long long> peak{0};
#if defined(__SANITIZE_ADDRESS__)
    static void onMalloc(const volatile void *, size_t size) {
        long long now = current += static_cast<long long>(size);
        long long seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
    }
    static void onFree(const volatile void *block) {
        current -= static_cast<long long>(__sanitizer_get_allocated_size(block));
    }
#endif
};
