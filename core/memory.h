// The release rule shared by everything that frees a block by its Qel_FreeProc word:
// results, deferred frees and dynamic strings taking over a result.
#pragma once

#include "qel.h"

#include <climits>
#include <cstddef>

// The longest text a value may hold: lengths cross the interface as int, and the
// NUL needs a byte of its own. Whatever would grow past it fails with this message.
constexpr size_t QEL_MAX_TEXT = INT_MAX - 1;
extern const char qelStringTooLong[];

// The storage a text growing to `length` bytes gets: twice that, as far as the
// largest text and its NUL allow. Counted in size_t, so no size on the way there
// overflows; a length past the largest text is a caller's fault and panics.
int QelGrownCapacity(size_t length);

// Qel_ScanElement counted in size_t, for an element of any length: the room its
// quoted form may take, and the flags Qel_ConvertElement needs.
size_t QelElementRoom(const char *text, int *flagsOut);

// A copy of text (NUL included) in a block from QelAlloc, for owners that free it
// with QelFree or hand it to Qel_EventuallyFree.
char *QelCopyText(const char *text);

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

// Memory charged to an interpreter while memory limits exist. Each block records the
// account it was charged to, and an account adds up what its own blocks and those of
// the accounts below it hold, so the bytes of an interpreter include its slaves'.
struct MemoryAccount {
    size_t bytes;          // held by blocks charged here or to an account below
    MemoryAccount *parent; // the master's account, held while this one lives
    size_t holds;          // the interpreter's hold plus one per block charged here
};

// The account new blocks are charged to: the interpreter evaluating, or null.
extern constinit thread_local MemoryAccount *qelChargedAccount
    __attribute__((tls_model("initial-exec")));

// Drops one hold on an account; the last frees it and releases its parent.
void QelReleaseAccount(MemoryAccount *account);

// A standard allocator over the library allocator, for containers whose memory an
// interpreter's values hold (parsed scripts), so that memory limits see it.
template <typename T>
struct QelAllocator {
    using value_type = T;
    QelAllocator() = default;
    template <typename U> QelAllocator(const QelAllocator<U> &) {}
    T *allocate(size_t count) { return static_cast<T *>(QelAlloc(count * sizeof(T))); }
    void deallocate(T *block, size_t) { QelFree(block); }
    template <typename U> bool operator==(const QelAllocator<U> &) const { return true; }
};
