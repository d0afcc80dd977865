// The library allocator. The allocation rule of the library: every heap block comes
// from here, and running out of memory ends the same way wherever it happens, with
// the library's panic ("unable to alloc N bytes"), never with an exception:
//   - blocks that cross the interface, and the library's own C-style records, come
//     from QelAlloc/QelRealloc and go back through QelFree;
//   - new-expressions and the standard containers inside the library reach the same
//     functions through the library's own operator new and delete (core/newdelete.cpp),
//     so std::bad_alloc is never thrown, let alone across the C interface.
// Each block carries a small header naming the memory account it is charged to
// (null while no memory limit exists), so that memory limits see what an
// interpreter's values hold. Blocks of up to QEL_SMALL_BLOCK_MAX bytes asked for
// while no account is charged come from slabs instead (core/smallblocks.h), with no
// header. Everything funnels into allocate() and QelFree.
#include "core/core.h"
#include "core/smallblocks.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

constinit thread_local MemoryAccount *qelChargedAccount = nullptr;

namespace {

// In front of every block; its size keeps the caller's part aligned like malloc's.
struct alignas(std::max_align_t) BlockHeader {
    MemoryAccount *account; // charged with `size` bytes, or null
    size_t size;            // bytes the caller asked for
};

BlockHeader *headerOf(void *block) { return static_cast<BlockHeader *>(block) - 1; }

// An account is charged the whole block, header included.
void charge(BlockHeader *header, size_t size) {
    header->size = size;
    header->account = qelChargedAccount;
    if (!header->account) return;
    header->account->holds++;
    for (MemoryAccount *at = header->account; at; at = at->parent) {
        at->bytes += sizeof(BlockHeader) + size;
    }
}

void discharge(BlockHeader *header) {
    MemoryAccount *account = header->account;
    if (!account) return;
    for (MemoryAccount *at = account; at; at = at->parent) {
        at->bytes -= sizeof(BlockHeader) + header->size;
    }
    QelReleaseAccount(account);
}

// A block from a slab when the size is small and no account is charged, else null.
inline void *slabBlock(size_t size) {
    return QEL_SLABS && size <= QEL_SMALL_BLOCK_MAX && !qelChargedAccount ? QelSlabAlloc(size)
                                                                            : nullptr;
}

// malloc(0) may return null; a zero request still gets its header, so that null
// always means exhaustion.
void *allocateBlock(size_t size) {
    if (void *block = slabBlock(size)) return block;
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    auto *header = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
    if (!header) return nullptr;
    charge(header, size);
    return header + 1;
}

// A moved block is charged afresh to the interpreter evaluating now.
void *reallocateBlock(void *block, size_t size) {
    if (!block) return allocateBlock(size);
    if (QelInSlab(block)) {
        size_t held = QelSlabBlockSize(block);
        // Within its size class the block stays where it is.
        if (size <= held && held - size < 16 && !qelChargedAccount) return block;
        void *moved = allocateBlock(size);
        if (moved) {
            std::memcpy(moved, block, std::min(held, size));
            QelSlabFree(block);
        }
        return moved;
    }
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    BlockHeader *header = headerOf(block);
    BlockHeader old = *header;
    auto *moved = static_cast<BlockHeader *>(std::realloc(header, sizeof(BlockHeader) + size));
    if (!moved) return nullptr;
    charge(moved, size);
    discharge(&old);
    return moved + 1;
}

void release(void *block) {
    if (!block) return;
    if (QelInSlab(block)) {
        QelSlabFree(block);
        return;
    }
    BlockHeader *header = headerOf(block);
    discharge(header);
    std::free(header);
}

// Resizes block (null: allocates) to size bytes for the caller's verb ("alloc" or
// "realloc"); fileName and line name the caller's source position, when given.
// Never returns null: when the panic procedure returns, the process still cannot
// go on without the memory.
void *allocate(void *block, size_t size, const char *what, const char *fileName = nullptr,
               int line = 0) {
    void *result = block ? reallocateBlock(block, size) : allocateBlock(size);
    if (result) return result;
    if (fileName) {
        std::fflush(stdout);
        Qel_Panic("unable to %s %zu bytes, %s line %d", what, size, fileName, line);
    } else {
        Qel_Panic("unable to %s %zu bytes", what, size);
    }
    std::abort();
}

// QelAlloc past the slabs, out of line so that the slab path stays short.
[[gnu::noinline]] void *allocateLarge(size_t size) { return allocate(nullptr, size, "alloc"); }

}  // namespace

const char qelStringTooLong[] = "string too long";

int QelGrownCapacity(size_t length) {
    if (length > QEL_MAX_TEXT) Qel_Panic("text of %zu bytes is too long", length);
    return static_cast<int>(std::min(2 * length, QEL_MAX_TEXT + 1));
}

void QelReleaseAccount(MemoryAccount *account) {
    while (account && --account->holds == 0) {
        MemoryAccount *parent = account->parent;
        delete account;
        account = parent;
    }
}

void *QelAlloc(size_t size) {
    if (void *block = slabBlock(size)) return block; // the common case, without the calls
    return allocateLarge(size);
}

void *QelRealloc(void *block, size_t size) { return allocate(block, size, "realloc"); }

void QelFree(void *block) { release(block); }

void *Qel_DbCkalloc(size_t size, const char *fileName, int line) {
    return allocate(nullptr, size, "alloc", fileName, line);
}

void *Qel_DbCkrealloc(void *block, size_t size, const char *fileName, int line) {
    return allocate(block, size, "realloc", fileName, line);
}

int Qel_DbCkfree(void *block, const char *, int) {
    QelFree(block);
    return 0;
}

char *QelCopyText(const char *text) {
    size_t length = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(QelAlloc(length));
    std::memcpy(copy, text, length);
    return copy;
}
