// Idle callbacks: procedures run once when the event loop has nothing else to do,
// first in first out, in batches by generation so that a callback registered by a
// running batch waits for the next one.
#include "qel.h"
#include "events/events.h"

namespace {

struct IdleRecord {
    Qel_IdleProc *idleProc;
    void *idleData;
    unsigned generation; // idleGeneration when the callback was registered
    IdleRecord *next;
};

IdleRecord *idleHead = nullptr;
IdleRecord *idleTail = nullptr;
unsigned idleGeneration = 0; // advanced by every service pass; may wrap

}  // namespace

void Qel_DoWhenIdle(Qel_IdleProc *proc, void *data) {
    auto *record = static_cast<IdleRecord *>(QelAlloc(sizeof(IdleRecord)));
    *record = {proc, data, idleGeneration, nullptr};
    (idleTail ? idleTail->next : idleHead) = record;
    idleTail = record;
}

void Qel_CancelIdleCall(Qel_IdleProc *proc, void *data) {
    IdleRecord *previous = nullptr;
    for (IdleRecord *record = idleHead; record;) {
        IdleRecord *next = record->next;
        if (record->idleProc == proc && record->idleData == data) {
            (previous ? previous->next : idleHead) = next;
            if (idleTail == record) idleTail = previous;
            QelFree(record);
        } else {
            previous = record;
        }
        record = next;
    }
}

int QelIdlePending(void) { return idleHead != nullptr; }

int QelServiceIdle(void) {
    if (!idleHead) return 0;
    unsigned batch = idleGeneration++;
    int ran = 0;
    // The head is read anew after each call: a callback may cancel later ones.
    while (IdleRecord *record = idleHead) {
        if (int(record->generation - batch) > 0) break; // registered by this batch
        idleHead = record->next;
        if (!idleHead) idleTail = nullptr;
        record->idleProc(record->idleData);
        QelFree(record);
        ran = 1;
    }
    return ran;
}
