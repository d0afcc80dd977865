// Small blocks: every block of up to QEL_SMALL_BLOCK_MAX bytes that the library
// allocator hands out while no memory limit is charged. Values, variables, table
// entries and most short texts are made and dropped on nearly every command; carved
// from slabs of one size each, with no header per block, such a block costs its
// size rounded to 16 bytes and a few instructions, where malloc and the allocator's
// header would add 24 bytes or more and a hundred instructions.
#pragma once

#include <cstddef>

constexpr size_t QEL_SMALL_BLOCK_MAX = 128;

// True when small blocks come from slabs; under AddressSanitizer every request goes
// straight to malloc, so that a use after free or an overrun is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool QEL_SLABS = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool QEL_SLABS = false;
#else
constexpr bool QEL_SLABS = true;
#endif
#else
constexpr bool QEL_SLABS = true;
#endif

// A 16-byte aligned block of at least `size` (at most QEL_SMALL_BLOCK_MAX) bytes
// from a slab; null when no slab can be had.
void *QelSlabAlloc(size_t size);

// The bytes a block holds when it lies in a slab, else 0 (any other block, or null).
size_t QelSlabBlockSize(const void *block);

// Gives a block from QelSlabAlloc back.
void QelSlabFree(void *block);
