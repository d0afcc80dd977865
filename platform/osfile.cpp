// Qel_File: exactly one record per OS handle, so the notifier and the channel layer
// can compare handles by identity. The records are found by (kind, handle).
#include "core/core.h"
#include "platform/platform.h"

void (*qelFileReleased)(Qel_File file) = nullptr;

// One OS handle and what a notifier attached to it.
struct Qel_File_ {
    int kind;                           // QEL_FILE_DESCRIPTOR
    uintptr_t osHandle;                 // the descriptor
    void *notifierData;
    Qel_FileFreeProc *notifierFreeProc; // called with notifierData when the file is freed
};

namespace {

Qel_HashTable fileTable; // (kind, handle) -> Qel_File
bool fileTableReady = false;

// Frees the table when the process ends, after the exit handlers. The records
// themselves stay: channels closed later still free theirs.
struct FileTableRelease {
    ~FileTableRelease() {
        if (!fileTableReady) return;
        Qel_DeleteHashTable(&fileTable);
        fileTableReady = false;
    }
} fileTableRelease;

}  // namespace

Qel_File Qel_GetFile(uintptr_t handle, int kind) {
    if (!fileTableReady) {
        Qel_InitHashTable(&fileTable, 2);
        fileTableReady = true;
    }
    uintptr_t key[2] = {static_cast<uintptr_t>(kind), handle};
    int isNew;
    Qel_HashEntry *entry = Qel_CreateHashEntry(&fileTable, key, &isNew);
    if (isNew) entry->value = new Qel_File_{kind, handle, nullptr, nullptr};
    return static_cast<Qel_File>(entry->value);
}

void Qel_FreeFile(Qel_File file) {
    if (qelFileReleased) qelFileReleased(file);
    if (file->notifierFreeProc) file->notifierFreeProc(file->notifierData);
    if (fileTableReady) {
        uintptr_t key[2] = {static_cast<uintptr_t>(file->kind), file->osHandle};
        Qel_HashEntry *entry = Qel_FindHashEntry(&fileTable, key);
        if (entry && entry->value == file) Qel_DeleteHashEntry(entry);
    }
    delete file;
}

uintptr_t Qel_GetFileInfo(Qel_File file, int *kindOut) {
    if (kindOut) *kindOut = file->kind;
    return file->osHandle;
}

void Qel_SetNotifierData(Qel_File file, Qel_FileFreeProc *freeProc, void *data) {
    file->notifierFreeProc = freeProc;
    file->notifierData = data;
}

void *Qel_GetNotifierData(Qel_File file, Qel_FileFreeProc **freeProcOut) {
    if (freeProcOut) *freeProcOut = file->notifierFreeProc;
    return file->notifierData;
}
