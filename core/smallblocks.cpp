// Slabs of small blocks. A slab is 32 KB, aligned to its size, and holds blocks of
// one size class (16, 32, ... 128 bytes) after its header; blocks given back wait
// on the slab's own list, and the part never handed out is taken from the front
// (its pages are touched only then). Each class keeps a list of its slabs that have
// room; a slab whose last block comes back is freed unless it is its class's only
// one with room, so a burst of records does not stay held after it. A bitmap over
// the address space tells a slab block from any other block in a few instructions.
// The library runs on one thread at a time, so none of this needs a lock.
#include "core/smallblocks.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr unsigned kSlabShift = 15;
constexpr size_t kSlabBytes = size_t(1) << kSlabShift;
constexpr size_t kGrain = 16;
constexpr size_t kClasses = QEL_SMALL_BLOCK_MAX / kGrain;

// The bitmap: one bit per slab-sized piece of a 48-bit address space, in leaves of
// 2^16 bits made when a slab first lands in their range.
constexpr unsigned kAddressBits = 48;
constexpr unsigned kLeafBits = 16;
constexpr size_t kLeaves = size_t(1) << (kAddressBits - kSlabShift - kLeafBits);
constexpr size_t kLeafWords = (size_t(1) << kLeafBits) / 64;

uint64_t *slabMap[kLeaves];

struct FreeBlock {
    FreeBlock *next;
};

struct alignas(kGrain) Slab {
    FreeBlock *freeBlocks; // given back, reused first
    char *untouched;       // the rest never handed out yet, up to the slab's end
    Slab *previous;        // in its class's list of slabs with room
    Slab *next;
    uint32_t live;         // blocks handed out and not given back
    uint16_t blockSize;
    bool listed;           // in its class's list
};

Slab *withRoom[kClasses];

size_t classOf(size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }

char *slabEnd(Slab *slab) { return reinterpret_cast<char *>(slab) + kSlabBytes; }

Slab *slabOf(const void *block) {
    return reinterpret_cast<Slab *>(reinterpret_cast<uintptr_t>(block) & ~(kSlabBytes - 1));
}

bool hasRoom(Slab *slab) {
    return slab->freeBlocks || slab->untouched + slab->blockSize <= slabEnd(slab);
}

void list(Slab *slab, size_t sizeClass) {
    slab->previous = nullptr;
    slab->next = withRoom[sizeClass];
    if (slab->next) slab->next->previous = slab;
    withRoom[sizeClass] = slab;
    slab->listed = true;
}

void unlist(Slab *slab, size_t sizeClass) {
    if (slab->previous) {
        slab->previous->next = slab->next;
    } else {
        withRoom[sizeClass] = slab->next;
    }
    if (slab->next) slab->next->previous = slab->previous;
    slab->listed = false;
}

// Sets or clears a slab's bit; false when its leaf cannot be made.
bool mark(Slab *slab, bool present) {
    uintptr_t number = reinterpret_cast<uintptr_t>(slab) >> kSlabShift;
    uint64_t *&leaf = slabMap[number >> kLeafBits];
    if (!leaf) {
        leaf = static_cast<uint64_t *>(std::calloc(kLeafWords, sizeof(uint64_t)));
        if (!leaf) return false;
    }
    uint64_t bit = uint64_t(1) << (number & 63);
    uint64_t &word = leaf[(number & ((size_t(1) << kLeafBits) - 1)) / 64];
    word = present ? (word | bit) : (word & ~bit);
    return true;
}

Slab *newSlab(size_t sizeClass) {
    void *memory = std::aligned_alloc(kSlabBytes, kSlabBytes);
    if (!memory) return nullptr;
    auto *slab = static_cast<Slab *>(memory);
    if ((reinterpret_cast<uintptr_t>(slab) >> kAddressBits) != 0 || !mark(slab, true)) {
        std::free(memory);
        return nullptr;
    }
    slab->freeBlocks = nullptr;
    slab->untouched = reinterpret_cast<char *>(slab + 1);
    slab->live = 0;
    slab->blockSize = static_cast<uint16_t>((sizeClass + 1) * kGrain);
    list(slab, sizeClass);
    return slab;
}

} // namespace

void *QelSlabAlloc(size_t size) {
    size_t sizeClass = classOf(size);
    Slab *slab = withRoom[sizeClass];
    if (!slab && !(slab = newSlab(sizeClass))) return nullptr;
    void *block;
    if (FreeBlock *freed = slab->freeBlocks) {
        slab->freeBlocks = freed->next;
        block = freed;
    } else {
        block = slab->untouched;
        slab->untouched += slab->blockSize;
    }
    slab->live++;
    if (!hasRoom(slab)) unlist(slab, sizeClass);
    return block;
}

size_t QelSlabBlockSize(const void *block) {
    if (!QEL_SLABS) return 0;
    uintptr_t number = reinterpret_cast<uintptr_t>(block) >> kSlabShift;
    if ((number >> (kAddressBits - kSlabShift)) != 0) return 0;
    const uint64_t *leaf = slabMap[number >> kLeafBits];
    if (!leaf) return 0;
    uint64_t word = leaf[(number & ((size_t(1) << kLeafBits) - 1)) / 64];
    if (!((word >> (number & 63)) & 1)) return 0;
    return slabOf(block)->blockSize;
}

void QelSlabFree(void *block) {
    Slab *slab = slabOf(block);
    auto *freed = static_cast<FreeBlock *>(block);
    freed->next = slab->freeBlocks;
    slab->freeBlocks = freed;
    slab->live--;
    size_t sizeClass = classOf(slab->blockSize);
    if (!slab->listed) {
        list(slab, sizeClass);
    } else if (slab->live == 0 && (slab->previous || slab->next)) {
        unlist(slab, sizeClass);
        mark(slab, false);
        std::free(slab);
    }
}
