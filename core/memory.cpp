// The library allocator: every heap block of the library, and every block that
// crosses the interface, comes from here. Exhaustion is not recoverable, so these
// never return null; they panic instead.
#include "qel.h"

#include <cstdio>
#include <cstdlib>

// malloc(0) may return null and realloc(block, 0) frees the block and returns null;
// a zero request therefore asks for one byte so that null always means exhaustion.
static size_t nonZero(size_t size) { return size ? size : 1; }

void *QelAlloc(size_t size) {
    void *block = std::malloc(nonZero(size));
    if (!block) Qel_Panic("unable to alloc %zu bytes", size);
    return block;
}

void *QelRealloc(void *block, size_t size) {
    void *moved = std::realloc(block, nonZero(size));
    if (!moved) Qel_Panic("unable to realloc %zu bytes", size);
    return moved;
}

void QelFree(void *block) { std::free(block); }

void *Qel_DbCkalloc(size_t size, const char *fileName, int line) {
    void *block = std::malloc(nonZero(size));
    if (!block) {
        std::fflush(stdout);
        Qel_Panic("unable to alloc %zu bytes, %s line %d", size, fileName, line);
    }
    return block;
}

void *Qel_DbCkrealloc(void *block, size_t size, const char *fileName, int line) {
    void *moved = std::realloc(block, nonZero(size));
    if (!moved) {
        std::fflush(stdout);
        Qel_Panic("unable to realloc %zu bytes, %s line %d", size, fileName, line);
    }
    return moved;
}

int Qel_DbCkfree(void *block, const char *, int) {
    std::free(block);
    return 0;
}
