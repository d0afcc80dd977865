// The string command: comparing, searching, slicing, case-folding, trimming and
// word-boundary queries on byte strings. Each subcommand reads its words and sets
// the result; none touches anything else.
#include "core/list.h"
#include "core/core.h"
#include "commands/commands.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

using Handler = int (*)(Qel_Interp *interp, const char *argv[]);

struct Subcommand {
    const char *name;
    size_t minLength; // shortest abbreviation that selects it
    int minWords;     // words of the whole command, "string" included
    int maxWords;
    const char *tail; // usage after "string"; null: the option word as typed + " string index"
    Handler handler;
};

bool isWordChar(char c) { return QelIsAlpha(c) || QelIsDigit(c) || c == '_'; }

int length(const char *text) { return static_cast<int>(std::strlen(text)); }

int compareCmd(Qel_Interp *interp, const char *argv[]) {
    int order = std::strcmp(argv[2], argv[3]); // strcmp compares bytes as unsigned
    QelSetIntResult(interp, order < 0 ? -1 : order > 0);
    return QEL_OK;
}

int firstCmd(Qel_Interp *interp, const char *argv[]) {
    std::string_view needle(argv[2]), haystack(argv[3]);
    size_t at = needle.empty() ? std::string_view::npos : haystack.find(needle);
    QelSetIntResult(interp, at == std::string_view::npos ? -1 : static_cast<long>(at));
    return QEL_OK;
}

int lastCmd(Qel_Interp *interp, const char *argv[]) {
    std::string_view needle(argv[2]), haystack(argv[3]);
    size_t at = needle.empty() ? std::string_view::npos : haystack.rfind(needle);
    QelSetIntResult(interp, at == std::string_view::npos ? -1 : static_cast<long>(at));
    return QEL_OK;
}

int indexCmd(Qel_Interp *interp, const char *argv[]) {
    int index;
    if (Qel_GetInt(interp, argv[3], &index) != QEL_OK) return QEL_ERROR;
    if (index >= 0 && index < length(argv[2])) {
        char one[2] = {argv[2][index], '\0'};
        Qel_SetResult(interp, one, QEL_RESULT_VOLATILE);
    }
    return QEL_OK;
}

int lengthCmd(Qel_Interp *interp, const char *argv[]) {
    QelSetIntResult(interp, length(argv[2]));
    return QEL_OK;
}

int matchCmd(Qel_Interp *interp, const char *argv[]) {
    int matches = Qel_StringMatch(argv[3], argv[2]);
    if (QelLimitReached(QelAsInterp(interp))) return QelLimitFailure(QelAsInterp(interp));
    QelSetIntResult(interp, matches);
    return QEL_OK;
}

// An index of range: an integer or a prefix of "end" (the last character).
int getRangeIndex(Qel_Interp *interp, const char *word, int stringLength, int *indexOut) {
    if (QelIsEndWord(word)) {
        *indexOut = stringLength - 1;
        return QEL_OK;
    }
    if (Qel_GetInt(nullptr, word, indexOut) == QEL_OK) return QEL_OK;
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "expected integer or \"end\" but got \"", word, "\"", nullptr);
    return QEL_ERROR;
}

int rangeCmd(Qel_Interp *interp, const char *argv[]) {
    int size = length(argv[2]), first, last;
    if (getRangeIndex(interp, argv[3], size, &first) != QEL_OK ||
        getRangeIndex(interp, argv[4], size, &last) != QEL_OK) {
        return QEL_ERROR;
    }
    if (first < 0) first = 0;
    if (last >= size) last = size - 1;
    if (first > last) return QEL_OK;
    Qel_DString span;
    Qel_DStringInit(&span);
    Qel_DStringAppend(&span, argv[2] + first, last - first + 1);
    Qel_DStringResult(interp, &span);
    return QEL_OK;
}

// Copies the string into the result, then changes the case of the copy in place.
int setCase(Qel_Interp *interp, const char *text, bool (*from)(char), int shift) {
    Qel_SetResult(interp, const_cast<char *>(text), QEL_RESULT_VOLATILE);
    for (char *p = interp->resultString; *p; p++)
        if (from(*p)) *p = static_cast<char>(*p + shift);
    return QEL_OK;
}

int tolowerCmd(Qel_Interp *interp, const char *argv[]) {
    return setCase(interp, argv[2], QelIsUpper, 'a' - 'A');
}

int toupperCmd(Qel_Interp *interp, const char *argv[]) {
    return setCase(interp, argv[2], QelIsLower, 'A' - 'a');
}

int trimSpan(Qel_Interp *interp, const char *argv[], bool left, bool right) {
    std::string_view text(argv[2]);
    const char *set = argv[3] ? argv[3] : " \t\n\r";
    size_t start = left ? text.find_first_not_of(set) : 0;
    if (start == std::string_view::npos) return QEL_OK;
    size_t end = right ? text.find_last_not_of(set) + 1 : text.size();
    if (start == 0 && end == text.size()) {
        Qel_SetResult(interp, const_cast<char *>(argv[2]), QEL_RESULT_VOLATILE);
        return QEL_OK;
    }
    Qel_DString span;
    Qel_DStringInit(&span);
    Qel_DStringAppend(&span, argv[2] + start, static_cast<int>(end - start));
    Qel_DStringResult(interp, &span);
    return QEL_OK;
}

int trimCmd(Qel_Interp *interp, const char *argv[]) { return trimSpan(interp, argv, true, true); }

int trimleftCmd(Qel_Interp *interp, const char *argv[]) {
    return trimSpan(interp, argv, true, false);
}

int trimrightCmd(Qel_Interp *interp, const char *argv[]) {
    return trimSpan(interp, argv, false, true);
}

int wordendCmd(Qel_Interp *interp, const char *argv[]) {
    int index;
    if (Qel_GetInt(interp, argv[3], &index) != QEL_OK) return QEL_ERROR;
    const char *text = argv[2];
    int size = length(text);
    if (index < 0) index = 0;
    if (index >= size) {
        index = size;
    } else {
        int start = index;
        while (index < size && isWordChar(text[index])) index++;
        if (index == start) index++;
    }
    QelSetIntResult(interp, index);
    return QEL_OK;
}

int wordstartCmd(Qel_Interp *interp, const char *argv[]) {
    int index;
    if (Qel_GetInt(interp, argv[3], &index) != QEL_OK) return QEL_ERROR;
    const char *text = argv[2];
    int size = length(text);
    if (index >= size) index = size - 1;
    if (index > 0) {
        int at = index;
        while (at >= 0 && isWordChar(text[at])) at--;
        if (at != index) index = at + 1;
    } else {
        index = 0;
    }
    QelSetIntResult(interp, index);
    return QEL_OK;
}

// In the order abbreviations are tried.
const Subcommand subcommands[] = {
    {"compare", 1, 4, 4, " compare string1 string2", compareCmd},
    {"first", 1, 4, 4, " first string1 string2", firstCmd},
    {"index", 1, 4, 4, " index string charIndex", indexCmd},
    {"last", 2, 4, 4, " last string1 string2", lastCmd},
    {"length", 2, 3, 3, " length string", lengthCmd},
    {"match", 1, 4, 4, " match pattern string", matchCmd},
    {"range", 1, 5, 5, " range string first last", rangeCmd},
    {"tolower", 3, 3, 3, " tolower string", tolowerCmd},
    {"toupper", 3, 3, 3, " toupper string", toupperCmd},
    {"trim", 4, 3, 4, " trim string ?chars?", trimCmd},
    {"trimleft", 5, 3, 4, " trimleft string ?chars?", trimleftCmd},
    {"trimright", 5, 3, 4, " trimright string ?chars?", trimrightCmd},
    {"wordend", 5, 4, 4, nullptr, wordendCmd},
    {"wordstart", 5, 4, 4, nullptr, wordstartCmd},
};

}  // namespace

int Qel_StringCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 2) return QelWrongArgs(interp, argv[0], " option arg ?arg ...?");
    const Subcommand *sub = QelFindSubcommand(subcommands, argv[1]);
    if (!sub) return QelBadSubcommand(interp, argv[1], subcommands);
    if (argc < sub->minWords || argc > sub->maxWords) {
        if (sub->tail) return QelWrongArgs(interp, argv[0], sub->tail);
        std::string tail = std::string(" ") + argv[1] + " string index";
        return QelWrongArgs(interp, argv[0], tail.c_str());
    }
    return sub->handler(interp, argv);
}
