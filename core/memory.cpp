// The library allocator. The allocation rule of the library: every heap block comes
// from here, and running out of memory ends the same way wherever it happens, with
// the library's panic ("unable to alloc N bytes"), never with an exception:
//   - blocks that cross the interface, and the library's own C-style records, come
//     from QelAlloc/QelRealloc and go back through QelFree;
//   - new-expressions and the standard containers inside the library reach the same
//     functions through the library's own operator new and delete (core/newdelete.cpp),
//     so std::bad_alloc is never thrown, let alone across the C interface.
// Everything funnels into allocate() and QelFree, the one place to count or limit
// what the library holds.
#include "core/core.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Resizes block (null: allocates) to size bytes for the caller's verb ("alloc" or
// "realloc"); fileName and line name the caller's source position, when given.
// Never returns null: when the panic procedure returns, the process still cannot
// go on without the memory.
void *allocate(void *block, size_t size, const char *what, const char *fileName = nullptr,
               int line = 0) {
    // malloc(0) may return null and realloc(block, 0) frees the block and returns
    // null; a zero request therefore asks for one byte, so null means exhaustion.
    void *result = std::realloc(block, size ? size : 1);
    if (result) return result;
    if (fileName) {
        std::fflush(stdout);
        Qel_Panic("unable to %s %zu bytes, %s line %d", what, size, fileName, line);
    } else {
        Qel_Panic("unable to %s %zu bytes", what, size);
    }
    std::abort();
}

}  // namespace

const char qelStringTooLong[] = "string too long";

int QelGrownCapacity(size_t length) {
    if (length > QEL_MAX_TEXT) Qel_Panic("text of %zu bytes is too long", length);
    return static_cast<int>(std::min(2 * length, QEL_MAX_TEXT + 1));
}

void *QelAlloc(size_t size) { return allocate(nullptr, size, "alloc"); }

void *QelRealloc(void *block, size_t size) { return allocate(block, size, "realloc"); }

void QelFree(void *block) { std::free(block); }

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
