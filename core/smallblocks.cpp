// Free lists of small blocks, each keeping a bounded number so that a burst of
// records does not stay held after it. The library runs on one thread, so the
// lists need no lock. Under AddressSanitizer every request goes straight to the
// allocator, so that a use after free is still caught.
#include "core/smallblocks.h"

#include "qel.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReuse = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kReuse = false;
#else
constexpr bool kReuse = true;
#endif
#else
constexpr bool kReuse = true;
#endif

// Class c holds blocks of 16c + 8 bytes, the sizes malloc hands out whole, so a
// block costs the allocator no more than the request itself would.
constexpr size_t kGrain = 16;
constexpr size_t kClasses = 8;
constexpr size_t kLargest = kGrain * (kClasses - 1) + 8;
constexpr int kKeptPerClass = 256;

struct FreeBlock {
    FreeBlock *next;
};

struct FreeList {
    FreeBlock *head = nullptr;
    int count = 0;
};

FreeList freeLists[kClasses];

bool reusable(size_t size) { return kReuse && size > 0 && size <= kLargest; }

size_t classOf(size_t size) { return (size + 7) / kGrain; }

}  // namespace

// Both stay out of line: inlined into the variable lookups they made those slower
// on array-heavy scripts for no instructions saved.
[[gnu::noinline]] void *QelAllocSmall(size_t size) {
    if (!reusable(size)) return QelAlloc(size);
    FreeList &list = freeLists[classOf(size)];
    if (FreeBlock *block = list.head) {
        list.head = block->next;
        list.count--;
        return block;
    }
    return QelAlloc(kGrain * classOf(size) + 8);
}

[[gnu::noinline]] void QelFreeSmall(void *block, size_t size) {
    if (reusable(size)) {
        FreeList &list = freeLists[classOf(size)];
        if (list.count < kKeptPerClass) {
            auto *freed = static_cast<FreeBlock *>(block);
            freed->next = list.head;
            list.head = freed;
            list.count++;
            return;
        }
    }
    QelFree(block);
}
