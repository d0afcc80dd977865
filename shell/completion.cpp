// Tab completion at the shell's prompt. The names come from `info commands` and
// `info vars` in the shell's interpreter, which is at global level whenever the
// prompt shows. A unique name is completed; several are completed as far as they
// agree, and listed below the line when they agree no further.
#include "shell/completion.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class NameKind { Command, Variable };

struct Wanted {
    NameKind kind;
    std::string_view prefix; // the part of the name typed so far
};

// Characters that end a word, looking back from the cursor.
constexpr std::string_view kWordBreaks = " \t\n;[]{}\"";
// What may stand before a word that starts a command.
constexpr std::string_view kCommandStarts = "\n;[{";

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_';
}

// What the text before the cursor asks for, if anything.
std::optional<Wanted> WhatToComplete(std::string_view before) {
    size_t wordStart = before.find_last_of(kWordBreaks);
    wordStart = wordStart == std::string_view::npos ? 0 : wordStart + 1;
    std::string_view word = before.substr(wordStart);
    size_t dollar = word.rfind('$');
    if (dollar != std::string_view::npos) {
        std::string_view name = word.substr(dollar + 1);
        if (!std::all_of(name.begin(), name.end(), IsNameCharacter)) return std::nullopt;
        return Wanted{NameKind::Variable, name};
    }
    size_t previous = before.substr(0, wordStart).find_last_not_of(" \t");
    if (previous != std::string_view::npos && kCommandStarts.find(before[previous]) ==
                                                  std::string_view::npos) {
        return std::nullopt;
    }
    return Wanted{NameKind::Command, word};
}

// The names the script lists that start with prefix, sorted.
std::vector<std::string> NamesStarting(Qel_Interp *interp, const char *script,
                                       std::string_view prefix) {
    std::vector<std::string> names;
    int count;
    char **items;
    if (Qel_Eval(interp, script) == QEL_OK &&
        Qel_SplitList(interp, interp->resultString, &count, &items) == QEL_OK) {
        for (int i = 0; i < count; i++) {
            if (std::string_view(items[i]).starts_with(prefix)) names.emplace_back(items[i]);
        }
        QelFree(items);
    }
    Qel_ResetResult(interp);
    std::sort(names.begin(), names.end());
    return names;
}

// How far sorted names agree: as far as the first and the last do.
size_t CommonLength(const std::vector<std::string> &names) {
    const std::string &first = names.front(), &last = names.back();
    size_t length = 0;
    while (length < first.size() && length < last.size() && first[length] == last[length]) {
        length++;
    }
    return length;
}

// Prints the names in columns on the lines below the one being edited.
void ListNames(EditLine *el, const std::vector<std::string> &names) {
    FILE *out = nullptr;
    if (el_get(el, EL_GETFP, 1, &out) != 0 || !out) return;
    struct winsize size = {};
    int width = ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    size_t longest = 0;
    for (const std::string &name : names) longest = std::max(longest, name.size());
    size_t column = longest + 2;
    size_t perLine = std::max<size_t>(1, size_t(width) / column);
    std::fputc('\n', out);
    for (size_t i = 0; i < names.size(); i++) {
        std::fputs(names[i].c_str(), out);
        if ((i + 1) % perLine == 0 || i + 1 == names.size()) {
            std::fputc('\n', out);
        } else {
            std::fprintf(out, "%*s", int(column - names[i].size()), "");
        }
    }
}

}  // namespace

unsigned char CompleteName(EditLine *el, Qel_Interp *interp) {
    const LineInfo *line = el_line(el);
    std::string_view before(line->buffer, size_t(line->cursor - line->buffer));
    std::optional<Wanted> wanted = WhatToComplete(before);
    if (!wanted) return CC_ERROR;
    bool commands = wanted->kind == NameKind::Command;
    std::vector<std::string> names =
        NamesStarting(interp, commands ? "info commands" : "info vars", wanted->prefix);
    if (names.empty()) return CC_ERROR;
    std::string addition = names.front().substr(wanted->prefix.size(),
                                                CommonLength(names) - wanted->prefix.size());
    if (names.size() == 1 && commands) addition += ' ';
    if (!addition.empty()) {
        el_insertstr(el, addition.c_str());
        return CC_REFRESH;
    }
    if (names.size() == 1) return CC_NORM;
    ListNames(el, names);
    return CC_REDISPLAY;
}
