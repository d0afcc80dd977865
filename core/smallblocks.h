// Blocks for the small records made and dropped on nearly every command: a
// procedure's local variables and the table entries that name them. A freed block
// waits on a list of its size class and the next request of that class takes it
// back, a few instructions where malloc and free cost a hundred or more.
#pragma once

#include <cstddef>

// A block of at least `size` bytes. It may also be released with QelFree.
void *QelAllocSmall(size_t size);

// Releases a block from QelAllocSmall asked for with the same `size`, or from
// QelAlloc with at least the bytes QelAllocSmall would have given for `size`.
void QelFreeSmall(void *block, size_t size);
