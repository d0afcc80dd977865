// Deferred freeing: Qel_Preserve/Qel_Release keep a record alive while code uses it,
// and Qel_EventuallyFree frees it at once or when the last hold is released. The
// table holds only the handful of records in use right now, so it is searched
// linearly; it starts at 2 slots and doubles.
#include "core/memory.h"
#include "qel.h"

#include <cinttypes>
#include <cstring>

namespace {

struct PreservedItem {
    void *item;               // the preserved block, used only as an identity
    int holdCount;            // Qel_Preserve calls not yet matched by Qel_Release
    int freePending;          // 1 once Qel_EventuallyFree was called for the item
    Qel_FreeProc *releaseProc; // how to free the item when the last hold goes
};

PreservedItem *preservedItems = nullptr; // allocated on the first Qel_Preserve
int preservedCount = 0;
int preservedCapacity = 0;

PreservedItem *findPreserved(void *item) {
    for (int i = 0; i < preservedCount; i++) {
        if (preservedItems[i].item == item) return &preservedItems[i];
    }
    return nullptr;
}

// Frees the table when the process ends, after the exit handlers have run.
struct TableRelease {
    ~TableRelease() {
        QelFree(preservedItems);
        preservedItems = nullptr;
        preservedCount = 0;
        preservedCapacity = 0;
    }
} tableRelease;

void growPreserveTable() {
    int capacity = preservedCapacity ? 2 * preservedCapacity : 2;
    auto *items = static_cast<PreservedItem *>(QelAlloc(capacity * sizeof(PreservedItem)));
    if (preservedItems) {
        std::memcpy(items, preservedItems, preservedCount * sizeof(PreservedItem));
        QelFree(preservedItems);
    }
    preservedItems = items;
    preservedCapacity = capacity;
}

}  // namespace

void Qel_Preserve(void *item) {
    if (PreservedItem *record = findPreserved(item)) {
        record->holdCount++;
        return;
    }
    if (preservedCount == preservedCapacity) growPreserveTable();
    preservedItems[preservedCount++] = {item, 1, 0, nullptr};
}

void Qel_Release(void *item) {
    PreservedItem *record = findPreserved(item);
    if (!record) {
        Qel_Panic("Qel_Release couldn't find reference for 0x%" PRIxPTR,
                  reinterpret_cast<uintptr_t>(item));
        return;
    }
    if (--record->holdCount > 0) return;
    int freePending = record->freePending;
    Qel_FreeProc *releaseProc = record->releaseProc;
    // The record goes before the item is freed, so the release procedure may
    // preserve and release other items.
    *record = preservedItems[--preservedCount];
    if (freePending) QelReleaseBlock(static_cast<char *>(item), releaseProc);
}

void Qel_EventuallyFree(void *item, Qel_FreeProc *releaseProc) {
    if (PreservedItem *record = findPreserved(item)) {
        if (record->freePending) {
            Qel_Panic("Qel_EventuallyFree called twice for 0x%" PRIxPTR "\n",
                      reinterpret_cast<uintptr_t>(item));
            return;
        }
        record->freePending = 1;
        record->releaseProc = releaseProc;
        return;
    }
    QelReleaseBlock(static_cast<char *>(item), releaseProc);
}
