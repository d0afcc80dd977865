// The library's own operator new and delete. New-expressions and the standard
// containers inside libqelcore.so allocate through QelAlloc and free through
// QelFree, so exhaustion ends in the library's panic like every other allocation
// and std::bad_alloc never reaches the C interface. The version script
// (core/qelcore.map) keeps them local: they bind inside the shared library only,
// never replace a host's operator new, and never meet a block that code outside
// the library allocated. The nothrow forms panic
// too, so out-of-memory behaves the same everywhere. (The library has no
// over-aligned types, so the aligned forms are not needed.) Only the shared library
// is built with this file; programs that link the static internal build keep the
// standard operators, which their test frameworks share blocks with.
#include "core/core.h"

#include <new>

void *operator new(std::size_t size) { return QelAlloc(size); }
void *operator new[](std::size_t size) { return QelAlloc(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return QelAlloc(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return QelAlloc(size);
}

void operator delete(void *block) noexcept { QelFree(block); }
void operator delete[](void *block) noexcept { QelFree(block); }
void operator delete(void *block, std::size_t) noexcept { QelFree(block); }
void operator delete[](void *block, std::size_t) noexcept { QelFree(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept {
    QelFree(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
    QelFree(block);
}
