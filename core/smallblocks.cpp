// Free lists of small blocks in size classes of 16 bytes, each keeping a bounded
// number so that a burst of records does not stay held after it. The library runs
// on one thread, so the lists need no lock. Under AddressSanitizer every request
// goes straight to the allocator, so that a use after free is still caught.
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

constexpr size_t kGrain = 16;
constexpr size_t kLargest = 128;
constexpr int kKeptPerClass = 256;

struct FreeBlock {
    FreeBlock *next;
};

struct FreeList {
    FreeBlock *head = nullptr;
    int count = 0;
};

FreeList freeLists[kLargest / kGrain];

bool reusable(size_t size) { return kReuse && size > 0 && size <= kLargest; }

FreeList &listFor(size_t size) { return freeLists[(size - 1) / kGrain]; }

}  // namespace

// Both stay out of line: inlined into the variable lookups they made those slower
// on array-heavy scripts for no instructions saved.
[[gnu::noinline]] void *QelAllocSmall(size_t size) {
    if (!reusable(size)) return QelAlloc(size);
    FreeList &list = listFor(size);
    if (FreeBlock *block = list.head) {
        list.head = block->next;
        list.count--;
        return block;
    }
    return QelAlloc((size + kGrain - 1) / kGrain * kGrain);
}

[[gnu::noinline]] void QelFreeSmall(void *block, size_t size) {
    if (reusable(size)) {
        FreeList &list = listFor(size);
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
