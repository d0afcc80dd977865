// Slabs of small blocks. A slab is 32 KB, aligned to its size, and holds blocks of
// one size class (16, 32, ... 128 bytes) after its header; blocks given back wait
// on the slab's own list, and the part never handed out is taken from the front
// (its pages are touched only then). Each class hands out blocks from one current
// slab; once that is used up, the next comes from the class's list of other slabs
// that had blocks given back, or is made. A slab other than the current one whose
// last block comes back is freed, so a burst of records does not stay held after
// it. A bitmap over the address space tells a slab block from any other block in a
// few instructions. The library runs on one thread at a time, so none of this needs
// a lock.
#include "core/smallblocks.h"

#include <cstdlib>

uint64_t *qelSlabMap[size_t(1) << (48 - QEL_SLAB_SHIFT - 16)];

namespace {

constexpr size_t kSlabBytes = size_t(1) << QEL_SLAB_SHIFT;
constexpr size_t kGrain = 16;
constexpr size_t kClasses = QEL_SMALL_BLOCK_MAX / kGrain;
constexpr size_t kLeafWords = (size_t(1) << 16) / 64;

struct FreeBlock {
    FreeBlock *next;
};

struct alignas(kGrain) Slab {
    FreeBlock *freeBlocks; // given back, reused first
    char *untouched;       // the rest never handed out yet, up to the slab's end
    Slab *previous;        // in its class's list of slabs with blocks given back
    Slab *next;
    uint32_t live;         // blocks handed out and not given back
    uint16_t blockSize;
    uint8_t sizeClass;
    bool listed;           // in its class's list
};

struct SizeClass {
    Slab *current;  // where blocks are taken from next
    Slab *returned; // other slabs with blocks given back
};

SizeClass classes[kClasses];

size_t classOf(size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }

Slab *slabOf(const void *block) {
    return reinterpret_cast<Slab *>(reinterpret_cast<uintptr_t>(block) & ~(kSlabBytes - 1));
}

void list(Slab *slab) {
    Slab *&head = classes[slab->sizeClass].returned;
    slab->previous = nullptr;
    slab->next = head;
    if (head) head->previous = slab;
    head = slab;
    slab->listed = true;
}

void unlist(Slab *slab) {
    if (slab->previous) {
        slab->previous->next = slab->next;
    } else {
        classes[slab->sizeClass].returned = slab->next;
    }
    if (slab->next) slab->next->previous = slab->previous;
    slab->listed = false;
}

// Sets or clears a slab's bit; false when its leaf cannot be made.
bool mark(Slab *slab, bool present) {
    uintptr_t number = reinterpret_cast<uintptr_t>(slab) >> QEL_SLAB_SHIFT;
    uint64_t *&leaf = qelSlabMap[number >> 16];
    if (!leaf) {
        leaf = static_cast<uint64_t *>(std::calloc(kLeafWords, sizeof(uint64_t)));
        if (!leaf) return false;
    }
    uint64_t bit = uint64_t(1) << (number & 63);
    uint64_t &word = leaf[(number & 0xffff) >> 6];
    word = present ? (word | bit) : (word & ~bit);
    return true;
}

Slab *newSlab(size_t sizeClass) {
    void *memory = std::aligned_alloc(kSlabBytes, kSlabBytes);
    if (!memory) return nullptr;
    auto *slab = static_cast<Slab *>(memory);
    if ((reinterpret_cast<uintptr_t>(slab) >> 48) != 0 || !mark(slab, true)) {
        std::free(memory);
        return nullptr;
    }
    slab->freeBlocks = nullptr;
    slab->untouched = reinterpret_cast<char *>(slab + 1);
    slab->live = 0;
    slab->blockSize = static_cast<uint16_t>((sizeClass + 1) * kGrain);
    slab->sizeClass = static_cast<uint8_t>(sizeClass);
    slab->listed = false;
    return slab;
}

void *take(Slab *slab) {
    slab->live++;
    if (FreeBlock *freed = slab->freeBlocks) {
        slab->freeBlocks = freed->next;
        return freed;
    }
    if (slab->untouched + slab->blockSize > reinterpret_cast<char *>(slab) + kSlabBytes) {
        slab->live--;
        return nullptr;
    }
    char *block = slab->untouched;
    slab->untouched += slab->blockSize;
    return block;
}

// The class's current slab is used up: the next is one with blocks given back, or
// a new one.
[[gnu::noinline]] void *takeFromNextSlab(size_t sizeClass) {
    SizeClass &c = classes[sizeClass];
    Slab *slab = c.returned;
    if (slab) {
        unlist(slab);
    } else if (!(slab = newSlab(sizeClass))) {
        return nullptr;
    }
    c.current = slab;
    return take(slab);
}

// A block given back to a slab other than the current one: the slab joins the list
// of those with blocks given back, or goes once its last block is back.
[[gnu::noinline]] void settle(Slab *slab) {
    if (slab->live > 0) {
        list(slab);
        return;
    }
    if (slab->listed) unlist(slab);
    mark(slab, false);
    std::free(slab);
}

} // namespace

void *QelSlabAlloc(size_t size) {
    size_t sizeClass = classOf(size);
    if (Slab *slab = classes[sizeClass].current) {
        if (void *block = take(slab)) return block;
    }
    return takeFromNextSlab(sizeClass);
}

size_t QelSlabBlockSize(const void *block) { return slabOf(block)->blockSize; }

void QelSlabFree(void *block) {
    Slab *slab = slabOf(block);
    auto *freed = static_cast<FreeBlock *>(block);
    freed->next = slab->freeBlocks;
    slab->freeBlocks = freed;
    slab->live--;
    if (slab != classes[slab->sizeClass].current && (!slab->listed || slab->live == 0)) {
        settle(slab);
    }
}

