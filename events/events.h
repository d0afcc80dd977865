// What other folders may use of the notifier, timers, idle callbacks and exit handlers.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_VALUE_COMMAND(Qel_AfterCmd);
QEL_COMMAND(Qel_UpdateCmd);
QEL_COMMAND(Qel_VwaitCmd);

// A registered event source (Qel_CreateEventSource).
struct EventSourceRecord {
    Qel_EventSetupProc *prepareProc; // watches files, may shorten the wait
    Qel_EventCheckProc *pollProc;    // looks at readiness and queues events
    void *sourceData;                // first argument of both
    EventSourceRecord *next;
};

// The event sources, newest first.
QEL_INTERNAL EventSourceRecord *qelFirstEventSourcePtr;
// Waits until the file is ready for part of mask (timeout in ms; 0 polls, negative
// waits without limit); the ready part of mask, 0 on timeout.
QEL_INTERNAL int QelWaitForFile(Qel_File file, int mask, int timeout);
// 1 if an idle callback is waiting.
QEL_INTERNAL int QelIdlePending(void);
// Runs the idle callbacks waiting now (not those they register); 1 if any ran.
QEL_INTERNAL int QelServiceIdle(void);

// Writes out a background error that `bgerror` could not take; the channel layer
// sets it to write on the standard error channel. Null: such errors are dropped.
QEL_INTERNAL void (*qelReportUnhandledError)(const char *text);

// The folder's own headers that other folders use.
#include "events/commandwait.h"
