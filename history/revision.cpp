// Revisions of the current history event. A history command that re-executes an
// event or extracts text from one asks for the text of its own command (or of the
// bracket around it) to be replaced; the replacements are collected in order of
// position and spliced into the event when the next one is recorded.
#include "history/history.h"

#include "core/core.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Positions of the command now running within the text being recorded, if
// revisions are wanted and the evaluator's bounds lie inside that text.
bool CommandBounds(Interp *ip, int *first, int *last) {
    HistoryState &history = QelHistoryOf(ip);
    if (history.revisionsDisabled != 0 || !ip->commandFirst || !history.first) return false;
    auto base = reinterpret_cast<uintptr_t>(history.first);
    auto from = reinterpret_cast<uintptr_t>(ip->commandFirst);
    auto to = reinterpret_cast<uintptr_t>(ip->commandLast);
    if (from < base || to < from || to >= base + std::strlen(history.first)) return false;
    *first = static_cast<int>(from - base);
    *last = static_cast<int>(to - base);
    return true;
}

// Adds a revision, keeping the list ordered: one that starts at or before an
// existing revision and reaches it takes its place; one lying inside an existing
// revision is dropped.
void AddRevision(Interp *ip, int first, int last, std::string_view text) {
    HistoryRevision **link = &QelHistoryOf(ip).revisions;
    for (; *link; link = &(*link)->next) {
        HistoryRevision *old = *link;
        if (first <= old->firstIndex) {
            auto *revision = new HistoryRevision{first, last, std::string(text), old};
            if (last >= old->firstIndex) {
                revision->next = old->next;
                delete old;
            }
            *link = revision;
            return;
        }
        if (last <= old->lastIndex) return;
    }
    *link = new HistoryRevision{first, last, std::string(text), nullptr};
}

std::string AsListElement(const char *text) {
    int flags;
    std::string element(QelElementRoom(text, &flags) + 1, '\0');
    element.resize(static_cast<size_t>(Qel_ConvertElement(text, element.data(), flags)));
    return element;
}

}  // namespace

void QelReviseCommand(Interp *ip, std::string_view text) {
    int first, last;
    if (CommandBounds(ip, &first, &last)) AddRevision(ip, first, last, text);
}

void QelReviseResult(Interp *ip) {
    int first, last;
    if (!CommandBounds(ip, &first, &last)) return;
    const char *text = QelHistoryOf(ip).first;
    if (text[last + 1] != ']') return;
    int open = first - 1;
    while (open >= 0 && QelIsSpace(text[open])) open--;
    if (open < 0 || text[open] != '[') return;
    AddRevision(ip, open, last + 1, AsListElement(ip->resultString));
}

void QelApplyRevisions(Interp *ip) {
    HistoryState &history = QelHistoryOf(ip);
    HistoryRevision *revision = history.revisions;
    if (!revision) return;
    history.revisions = nullptr;
    std::string &event = QelCurrentEvent(ip).text;
    std::string revised;
    size_t done = 0; // characters of the old text consumed so far
    while (revision) {
        // Positions are clamped: the event may have been shortened since (a
        // command ending in a backslash-newline is recorded without the newline).
        size_t first = std::min(static_cast<size_t>(revision->firstIndex), event.size());
        size_t after = std::min(static_cast<size_t>(revision->lastIndex) + 1, event.size());
        if (first > done) revised.append(event, done, first - done);
        revised += revision->newText;
        done = std::max(done, after);
        HistoryRevision *next = revision->next;
        delete revision;
        revision = next;
    }
    revised.append(event, done, std::string::npos);
    event = std::move(revised);
}

void QelDropRevisions(HistoryState &history) {
    while (HistoryRevision *revision = history.revisions) {
        history.revisions = revision->next;
        delete revision;
    }
}

void QelDiscardRevisions(Interp *ip) { QelDropRevisions(QelHistoryOf(ip)); }
