// The process-wide list of exit handlers, newest first. Qel_Exit drains it through
// QelRunExitHandlers before the process ends.
#include "events/exit.h"
#include "platform/platform.h"

#include <cstdlib>

namespace {

struct ExitHandlerRecord {
    Qel_ExitProc *exitProc;
    void *exitData;
    ExitHandlerRecord *next;
};

ExitHandlerRecord *exitHandlers = nullptr;

}  // namespace

// The same pair may be registered twice; it then has two records and runs twice.
void Qel_CreateExitHandler(Qel_ExitProc *proc, void *data) {
    auto *record = static_cast<ExitHandlerRecord *>(QelAlloc(sizeof(ExitHandlerRecord)));
    *record = {proc, data, exitHandlers};
    exitHandlers = record;
}

// Frees only the newest record matching both procedure and data; without a match nothing happens.
void Qel_DeleteExitHandler(Qel_ExitProc *proc, void *data) {
    for (ExitHandlerRecord **link = &exitHandlers; *link; link = &(*link)->next) {
        ExitHandlerRecord *record = *link;
        if (record->exitProc == proc && record->exitData == data) {
            *link = record->next;
            QelFree(record);
            return;
        }
    }
}

void QelRunExitHandlers() {
    while (ExitHandlerRecord *record = exitHandlers) {
        // Unlinked before the call, so a handler that itself calls Qel_DeleteExitHandler or
        // Qel_Exit cannot free or run its own record a second time.
        exitHandlers = record->next;
        record->exitProc(record->exitData);
        QelFree(record);
    }
}

void Qel_Exit(int status) {
    QelRunExitHandlers();
    // Comes after the handlers, so that temporary files are not removed before they have run.
    QelRemoveAllTempFiles();
    std::exit(status);
}
