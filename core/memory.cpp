// The library allocator: every heap block of the library, and every block that
// crosses the interface, comes from here. Exhaustion is not recoverable, so these
// never return null; they panic instead. Each block carries a small header naming
// the memory account it is charged to (null while no memory limit exists), so that
// memory limits see what an interpreter's values hold.
#include "core/memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

char *qelMemDumpFileName = nullptr;

const char stringTooLong[] = "string too long";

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

// malloc(0) may return null; a zero request still gets its header, so that null
// always means exhaustion.
void *allocate(size_t size) {
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    auto *header = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
    if (!header) return nullptr;
    charge(header, size);
    return header + 1;
}

// A moved block is charged afresh to the interpreter evaluating now.
void *reallocate(void *block, size_t size) {
    if (!block) return allocate(size);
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
    BlockHeader *header = headerOf(block);
    discharge(header);
    std::free(header);
}

}  // namespace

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
    void *block = allocate(size);
    if (!block) Qel_Panic("unable to alloc %zu bytes", size);
    return block;
}

void *QelRealloc(void *block, size_t size) {
    void *moved = reallocate(block, size);
    if (!moved) Qel_Panic("unable to realloc %zu bytes", size);
    return moved;
}

void QelFree(void *block) { release(block); }

void *Qel_DbCkalloc(size_t size, const char *fileName, int line) {
    void *block = allocate(size);
    if (!block) {
        std::fflush(stdout);
        Qel_Panic("unable to alloc %zu bytes, %s line %d", size, fileName, line);
    }
    return block;
}

void *Qel_DbCkrealloc(void *block, size_t size, const char *fileName, int line) {
    void *moved = reallocate(block, size);
    if (!moved) {
        std::fflush(stdout);
        Qel_Panic("unable to realloc %zu bytes, %s line %d", size, fileName, line);
    }
    return moved;
}

int Qel_DbCkfree(void *block, const char *, int) {
    release(block);
    return 0;
}

// There are no memory-debugging commands to register.
void Qel_InitMemory(Qel_Interp *) {}
