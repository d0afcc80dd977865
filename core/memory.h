// The release rule shared by everything that frees a block by its Qel_FreeProc word:
// results, deferred frees and dynamic strings taking over a result.
#pragma once

#include "qel.h"

// True when blocks released with `proc` belong to the library allocator.
inline bool QelFreesWithAllocator(Qel_FreeProc *proc) {
    return proc == QEL_RESULT_DYNAMIC || proc == reinterpret_cast<Qel_FreeProc *>(&QelFree);
}

// Frees `block` as `proc` says: with the allocator for QEL_RESULT_DYNAMIC or QelFree,
// not at all for QEL_RESULT_STATIC and QEL_RESULT_VOLATILE (the caller still owns the
// text), otherwise by calling `proc`.
inline void QelReleaseBlock(char *block, Qel_FreeProc *proc) {
    if (QelFreesWithAllocator(proc)) {
        QelFree(block);
    } else if (proc != QEL_RESULT_STATIC && proc != QEL_RESULT_VOLATILE) {
        proc(block);
    }
}
