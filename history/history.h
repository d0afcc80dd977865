// Command history: the ring of recorded events and the revisions pending for the
// event being evaluated. Qel_RecordAndEval fills the ring; the history command
// reads it, and revises the current event so that the ring shows what was
// effectively executed rather than the history command that produced it.
#pragma once

#include "core/core.h"

#include <string>
#include <string_view>

struct HistoryEvent {
    std::string text; // the command as recorded; empty for a slot never filled
};

// A replacement of characters firstIndex..lastIndex of the current event, applied
// when the next event is recorded.
struct HistoryRevision {
    int firstIndex;        // first replaced character
    int lastIndex;         // last replaced character
    std::string newText;   // what takes their place
    HistoryRevision *next; // next revision, in order of position
};

// An interpreter's history, kept as its association "qelHistory".
struct HistoryState {
    int eventCount = 0;               // slots in the ring, 0 until first use
    HistoryEvent *events = nullptr;   // the ring
    int current = 0;                  // slot of the most recent event
    int currentNumber = 0;            // number of the most recent event, 0 before the first
    HistoryRevision *revisions = nullptr; // pending revisions of the current event
    const char *first = nullptr;      // start of the text Qel_RecordAndEval is evaluating
    int revisionsDisabled = 1;        // revisions are recorded only while this is 0
};

// The interpreter's history, created empty on first use.
HistoryState &QelHistoryOf(Interp *interp);

// Creates the ring of 20 empty slots unless it exists.
void QelInitHistory(Interp *interp);

// The slot of the most recent event.
inline HistoryEvent &QelCurrentEvent(Interp *interp) {
    return QelHistoryOf(interp).events[QelHistoryOf(interp).current];
}

// Resizes the ring to count slots, keeping the most recent events.
void QelResizeHistory(Interp *interp, int count);

// Rewrites the current event with the pending revisions and drops them.
void QelApplyRevisions(Interp *interp);

// Drops the pending revisions unapplied.
void QelDiscardRevisions(Interp *interp);
void QelDropRevisions(HistoryState &history);

// Replaces the command now running in the current event by text.
void QelReviseCommand(Interp *interp, std::string_view text);

// When the command now running was written in brackets, replaces the bracketed
// text in the current event by the result as one list element.
void QelReviseResult(Interp *interp);

// The event that a specifier names (a number, a negative offset or a prefix or pattern),
// or null with the message in the result.
HistoryEvent *QelFindEvent(Interp *interp, const char *specifier);

// Leaves in out the words of text that selector picks; QEL_ERROR with the message
// in the result when the selector is malformed or picks words that are not there.
int QelSelectWords(Interp *interp, const std::string &text, const char *selector,
                   std::string &out);

// Built-in command procedure, for the table in startup/builtins.cpp.
QEL_COMMAND(Qel_HistoryCmd);
