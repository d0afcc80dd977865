// The history command: lists, re-executes, edits and extracts from the recorded
// events, and resizes the ring.
#include "core/core.h"
#include "history/history.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxKeep = 1000;

void SetText(Interp *ip, const std::string &text) {
    Qel_SetResult(ip, const_cast<char *>(text.c_str()), QEL_RESULT_VOLATILE);
}

// The event named by argv[index], or the one before the current event when the
// word is absent.
HistoryEvent *ChosenEvent(Interp *ip, int argc, const char *argv[], int index) {
    return QelFindEvent(ip, index < argc ? argv[index] : "-1");
}

// The last count events, oldest first, each numbered, with the continuation
// lines of multi-line events indented by a tab.
std::string ListEvents(Interp *ip, int count) {
    HistoryState &history = QelHistoryOf(ip);
    if (count > history.eventCount) count = history.eventCount;
    std::string out;
    for (int back = count - 1; back >= 0; back--) {
        int index = history.current - back;
        if (index < 0) index += history.eventCount;
        const std::string &text = history.events[index].text;
        if (text.empty()) continue;
        if (!out.empty()) out += '\n';
        char number[24];
        std::snprintf(number, sizeof number, "%6d  ", history.currentNumber - back);
        out += number;
        for (char c : text) {
            out += c;
            if (c == '\n') out += '\t';
        }
    }
    return out;
}

int Add(Interp *ip, int argc, const char *argv[]) {
    if (argc != 3 && argc != 4) return QelWrongArgs(ip, argv[0], " add event ?exec?");
    if (argc == 4) {
        size_t length = std::strlen(argv[3]);
        if (length == 0 || std::strncmp(argv[3], "exec", length) != 0) {
            Qel_AppendResult(ip, "bad argument \"", argv[3], "\": should be \"exec\"", nullptr);
            return QEL_ERROR;
        }
    }
    return Qel_RecordAndEval(ip, argv[2], argc == 4 ? 0 : QEL_NO_EVAL);
}

int Change(Interp *ip, int argc, const char *argv[]) {
    if (argc != 3 && argc != 4) return QelWrongArgs(ip, argv[0], " change newValue ?event?");
    HistoryEvent *event = argc == 4 ? QelFindEvent(ip, argv[3]) : &QelCurrentEvent(ip);
    if (!event) return QEL_ERROR;
    // Revisions pending for the current event were measured on the text being
    // replaced; splicing them into the new one would garble it.
    if (event == &QelCurrentEvent(ip)) {
        QelHistoryOf(ip).revisionsDisabled++;
        QelDiscardRevisions(ip);
    }
    event->text = argv[2];
    return QEL_OK;
}

int Event(Interp *ip, int argc, const char *argv[]) {
    if (argc > 3) return QelWrongArgs(ip, argv[0], " event ?event?");
    HistoryEvent *event = ChosenEvent(ip, argc, argv, 2);
    if (!event) return QEL_ERROR;
    SetText(ip, event->text);
    QelReviseResult(ip);
    return QEL_OK;
}

int Info(Interp *ip, int argc, const char *argv[]) {
    if (argc > 3) return QelWrongArgs(ip, argv[0], " info ?count?");
    int count = QelHistoryOf(ip).eventCount;
    if (argc == 3 && Qel_GetInt(ip, argv[2], &count) != QEL_OK) return QEL_ERROR;
    SetText(ip, ListEvents(ip, count));
    return QEL_OK;
}

int Keep(Interp *ip, int argc, const char *argv[]) {
    if (argc != 3) return QelWrongArgs(ip, argv[0], " keep number");
    int count;
    if (Qel_GetInt(ip, argv[2], &count) != QEL_OK) return QEL_ERROR;
    if (count <= 0 || count > kMaxKeep) {
        Qel_AppendResult(ip, "illegal keep count \"", argv[2], "\"", nullptr);
        return QEL_ERROR;
    }
    QelResizeHistory(ip, count);
    return QEL_OK;
}

int NextId(Interp *ip, int argc, const char *argv[]) {
    if (argc != 2) return QelWrongArgs(ip, argv[0], " nextid");
    QelSetIntResult(ip, QelHistoryOf(ip).currentNumber + 1);
    return QEL_OK;
}

// Runs text in place of the history command that asked for it; the copy keeps it
// alive should the evaluation change the ring.
int Reexecute(Interp *ip, std::string text) {
    QelReviseCommand(ip, text);
    return Qel_Eval(ip, text.c_str());
}

int Redo(Interp *ip, int argc, const char *argv[]) {
    if (argc > 3) return QelWrongArgs(ip, argv[0], " redo ?event?");
    HistoryEvent *event = ChosenEvent(ip, argc, argv, 2);
    if (!event) return QEL_ERROR;
    return Reexecute(ip, event->text);
}

int Substitute(Interp *ip, int argc, const char *argv[]) {
    if (argc != 4 && argc != 5) return QelWrongArgs(ip, argv[0], " substitute old new ?event?");
    HistoryEvent *event = ChosenEvent(ip, argc, argv, 4);
    if (!event) return QEL_ERROR;
    std::string_view old = argv[2], text = event->text;
    std::string revised;
    bool found = false;
    // An empty old string occurs nowhere: it would match at every position
    // without ever consuming a character.
    if (!old.empty()) {
        size_t done = 0;
        for (size_t at; (at = text.find(old, done)) != std::string_view::npos;) {
            revised.append(text.substr(done, at - done));
            revised += argv[3];
            done = at + old.size();
            found = true;
        }
        revised.append(text.substr(done));
    }
    if (!found) {
        Qel_AppendResult(ip, "\"", argv[2], "\" doesn't appear in event", nullptr);
        return QEL_ERROR;
    }
    return Reexecute(ip, std::move(revised));
}

int Words(Interp *ip, int argc, const char *argv[]) {
    if (argc != 3 && argc != 4) return QelWrongArgs(ip, argv[0], " words num-num/pat ?event?");
    HistoryEvent *event = ChosenEvent(ip, argc, argv, 3);
    if (!event) return QEL_ERROR;
    std::string words;
    if (QelSelectWords(ip, event->text, argv[2], words) != QEL_OK) return QEL_ERROR;
    SetText(ip, words);
    QelReviseResult(ip);
    return QEL_OK;
}

using Subcommand = int (*)(Interp *, int, const char *[]);

struct Option {
    const char *name;
    Subcommand run;
};

// In order of first letter, which alone decides the option.
const Option kOptions[] = {
    {"add", Add},       {"change", Change}, {"event", Event},
    {"info", Info},     {"keep", Keep},     {"nextid", NextId},
    {"redo", Redo},     {"substitute", Substitute}, {"words", Words},
};

}  // namespace

int Qel_HistoryCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    Interp *ip = QelAsInterp(interp);
    QelInitHistory(ip);
    if (argc == 1) {
        SetText(ip, ListEvents(ip, QelHistoryOf(ip).eventCount));
        return QEL_OK;
    }
    const char *word = argv[1];
    size_t length = std::strlen(word);
    for (const Option &option : kOptions) {
        if (word[0] == option.name[0] && std::strncmp(word, option.name, length) == 0) {
            return option.run(ip, argc, argv);
        }
    }
    Qel_AppendResult(ip, "bad option \"", word,
                     "\": must be add, change, event, info, keep, nextid, redo, "
                     "substitute, or words",
                     nullptr);
    return QEL_ERROR;
}
