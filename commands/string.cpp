// The string command: comparing, searching, slicing, case-folding, trimming and
// word-boundary queries on byte strings. Each subcommand reads its words as values,
// by their counted bytes, and sets the result; none touches anything else. A
// result that is a word unchanged shares the word's value, so looking at a large
// value never copies it.
#include "core/list.h"
#include "core/core.h"
#include "commands/commands.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using Handler = int (*)(Qel_Interp *interp, int objc, Value *const objv[]);

struct Subcommand {
    std::string_view name;
    size_t minLength; // shortest abbreviation that selects it
    int minWords;     // words of the whole command, "string" included
    int maxWords;
    const char *tail; // usage after "string"; null: the option word as typed + " string index"
    Handler handler;
};

bool isWordChar(char c) { return QelIsAlpha(c) || QelIsDigit(c) || c == '_'; }

int length(Value *word) { return static_cast<int>(QelValueLength(word)); }

// Makes `count` bytes at `bytes` the result. A result past the largest text or a
// limit is not built: the result stays empty and the evaluator reports the refusal.
void setBytesResult(Qel_Interp *interp, const char *bytes, size_t count) {
    if (count >= QEL_DSTRING_STATIC_SIZE && !QelValueFits(count, 2 * count)) return;
    QelSetResultValue(interp, QelNewValue(bytes, count));
}

int compareCmd(Qel_Interp *interp, int, Value *const objv[]) {
    // string_view compares bytes as unsigned characters, then the shorter first.
    int order = objv[2] == objv[3] ? 0 : QelValueView(objv[2]).compare(QelValueView(objv[3]));
    QelSetIntResultValue(interp, order < 0 ? -1 : order > 0);
    return QEL_OK;
}

int firstCmd(Qel_Interp *interp, int, Value *const objv[]) {
    std::string_view needle = QelValueView(objv[2]), haystack = QelValueView(objv[3]);
    size_t at = needle.empty() ? std::string_view::npos : haystack.find(needle);
    QelSetIntResultValue(interp, at == std::string_view::npos ? -1 : static_cast<int32_t>(at));
    return QEL_OK;
}

int lastCmd(Qel_Interp *interp, int, Value *const objv[]) {
    std::string_view needle = QelValueView(objv[2]), haystack = QelValueView(objv[3]);
    size_t at = needle.empty() ? std::string_view::npos : haystack.rfind(needle);
    QelSetIntResultValue(interp, at == std::string_view::npos ? -1 : static_cast<int32_t>(at));
    return QEL_OK;
}

int indexCmd(Qel_Interp *interp, int, Value *const objv[]) {
    int index;
    if (QelGetIntFromValue(interp, objv[3], &index) != QEL_OK) return QEL_ERROR;
    if (index >= 0 && index < length(objv[2])) {
        QelSetResultValue(interp, QelNewValue(QelValueText(objv[2]) + index, 1));
    }
    return QEL_OK;
}

int lengthCmd(Qel_Interp *interp, int, Value *const objv[]) {
    QelSetIntResultValue(interp, length(objv[2]));
    return QEL_OK;
}

int matchCmd(Qel_Interp *interp, int, Value *const objv[]) {
    std::string_view string = QelValueView(objv[3]), pattern = QelValueView(objv[2]);
    int matches = QelStringMatchBytes(string.data(), string.size(), pattern.data(), pattern.size());
    if (QelLimitReached(QelAsInterp(interp))) return QelLimitFailure(QelAsInterp(interp));
    QelSetIntResultValue(interp, matches);
    return QEL_OK;
}

// An index of range: an integer or a prefix of "end" (the last character); a word
// holding a NUL is neither.
int getRangeIndex(Qel_Interp *interp, Value *word, int stringLength, int *indexOut) {
    if (!(word->forms & VALUE_HAS_INT) && QelIsEndWord(QelValueText(word)) &&
        std::strlen(QelValueText(word)) == QelValueLength(word)) {
        *indexOut = stringLength - 1;
        return QEL_OK;
    }
    if (QelGetIntFromValue(nullptr, word, indexOut) == QEL_OK) return QEL_OK;
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "expected integer or \"end\" but got \"", QelValueText(word), "\"",
                     nullptr);
    return QEL_ERROR;
}

int rangeCmd(Qel_Interp *interp, int, Value *const objv[]) {
    int size = length(objv[2]), first, last;
    if (getRangeIndex(interp, objv[3], size, &first) != QEL_OK ||
        getRangeIndex(interp, objv[4], size, &last) != QEL_OK) {
        return QEL_ERROR;
    }
    if (first < 0) first = 0;
    if (last >= size) last = size - 1;
    if (first > last) return QEL_OK;
    if (first == 0 && last == size - 1) {
        QelSetResultValue(interp, objv[2]);
        return QEL_OK;
    }
    setBytesResult(interp, QelValueText(objv[2]) + first, static_cast<size_t>(last - first + 1));
    return QEL_OK;
}

// The string with every character `from` accepts shifted by `shift`; the word
// itself when no character changes.
int setCase(Qel_Interp *interp, Value *word, bool (*from)(char), int shift) {
    std::string_view text = QelValueView(word);
    size_t at = 0;
    while (at < text.size() && !from(text[at])) at++;
    if (at == text.size()) {
        QelSetResultValue(interp, word);
        return QEL_OK;
    }
    if (text.size() > QEL_RESULT_SIZE && !QelValueFits(text.size(), text.size() + 1)) {
        return QEL_OK; // refused: the evaluator reports it
    }
    Value *changed = QelNewValue(text.data(), text.size());
    for (char *p = changed->text + at, *end = changed->text + text.size(); p < end; p++)
        if (from(*p)) *p = static_cast<char>(*p + shift);
    QelSetResultValue(interp, changed);
    return QEL_OK;
}

int tolowerCmd(Qel_Interp *interp, int, Value *const objv[]) {
    return setCase(interp, objv[2], QelIsUpper, 'a' - 'A');
}

int toupperCmd(Qel_Interp *interp, int, Value *const objv[]) {
    return setCase(interp, objv[2], QelIsLower, 'A' - 'a');
}

int trimSpan(Qel_Interp *interp, int objc, Value *const objv[], bool left, bool right) {
    std::string_view text = QelValueView(objv[2]);
    std::string_view set = objc > 3 ? QelValueView(objv[3]) : std::string_view(" \t\n\r");
    size_t start = left ? text.find_first_not_of(set) : 0;
    if (start == std::string_view::npos) return QEL_OK;
    size_t end = right ? text.find_last_not_of(set) + 1 : text.size();
    if (start == 0 && end == text.size()) {
        QelSetResultValue(interp, objv[2]);
        return QEL_OK;
    }
    setBytesResult(interp, text.data() + start, end - start);
    return QEL_OK;
}

int trimCmd(Qel_Interp *interp, int objc, Value *const objv[]) {
    return trimSpan(interp, objc, objv, true, true);
}

int trimleftCmd(Qel_Interp *interp, int objc, Value *const objv[]) {
    return trimSpan(interp, objc, objv, true, false);
}

int trimrightCmd(Qel_Interp *interp, int objc, Value *const objv[]) {
    return trimSpan(interp, objc, objv, false, true);
}

int wordendCmd(Qel_Interp *interp, int, Value *const objv[]) {
    int index;
    if (QelGetIntFromValue(interp, objv[3], &index) != QEL_OK) return QEL_ERROR;
    const char *text = QelValueText(objv[2]);
    int size = length(objv[2]);
    if (index < 0) index = 0;
    if (index >= size) {
        index = size;
    } else {
        int start = index;
        while (index < size && isWordChar(text[index])) index++;
        if (index == start) index++;
    }
    QelSetIntResultValue(interp, index);
    return QEL_OK;
}

int wordstartCmd(Qel_Interp *interp, int, Value *const objv[]) {
    int index;
    if (QelGetIntFromValue(interp, objv[3], &index) != QEL_OK) return QEL_ERROR;
    const char *text = QelValueText(objv[2]);
    int size = length(objv[2]);
    if (index >= size) index = size - 1;
    if (index > 0) {
        int at = index;
        while (at >= 0 && isWordChar(text[at])) at--;
        if (at != index) index = at + 1;
    } else {
        index = 0;
    }
    QelSetIntResultValue(interp, index);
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

int Qel_StringCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    const char *name = QelValueText(objv[0]);
    if (objc < 2) return QelWrongArgs(interp, name, " option arg ?arg ...?");
    const char *option = QelValueText(objv[1]);
    const Subcommand *sub = QelFindSubcommand(subcommands, option, QelValueLength(objv[1]));
    if (!sub) return QelBadSubcommand(interp, option, subcommands);
    if (objc < sub->minWords || objc > sub->maxWords) {
        if (sub->tail) return QelWrongArgs(interp, name, sub->tail);
        std::string tail = std::string(" ") + option + " string index";
        return QelWrongArgs(interp, name, tail.c_str());
    }
    return sub->handler(interp, objc, objv);
}
