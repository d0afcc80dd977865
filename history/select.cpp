// Finding events and words in the history: event specifiers (a number, a
// negative offset from the current event, or a prefix or glob pattern of the
// event's text) and word selectors ("$", "N", "N-M", "N-$" or a pattern).
#include "history/history.h"
#include "core/core.h"


#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

HistoryEvent *EventError(Interp *ip, const char *before, const char *specifier, const char *after) {
    Qel_ResetResult(ip);
    Qel_AppendResult(ip, before, specifier, after, nullptr);
    return nullptr;
}

// The words of text as written (quotes and braces included), as the evaluator's
// word scanner delimits them.
std::vector<std::string_view> SplitWords(const std::string &text) {
    std::vector<std::string_view> words;
    const char *p = text.c_str();
    for (;;) {
        for (;;) {
            if (QelIsSpace(*p)) p++;
            else if (p[0] == '\\' && p[1] == '\n') p += 2;
            else break;
        }
        if (*p == '\0') return words;
        const char *last = QelWordEnd(p, 0, nullptr);
        if (*last == '\0') { // an incomplete word runs to the end of the text
            words.emplace_back(p, static_cast<size_t>(last - p));
            return words;
        }
        if (last < p) last = p;
        words.emplace_back(p, static_cast<size_t>(last - p) + 1);
        p = last + 1;
    }
}

// A word number of a selector, saturating so that a huge one is simply too large.
int ReadNumber(const char *text, const char **end) {
    char *stop;
    long value = std::strtol(text, &stop, 10);
    *end = stop;
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

constexpr int kLastWord = -1;

// Reads a numeric selector into first and last (kLastWord for "$").
bool ParseRange(const char *selector, int *first, int *last) {
    if (selector[0] == '$') {
        *first = *last = kLastWord;
        return selector[1] == '\0';
    }
    const char *p;
    *first = *last = ReadNumber(selector, &p);
    if (*p == '-') {
        p++;
        if (*p == '$') {
            *last = kLastWord;
            p++;
        } else if (QelIsDigit(*p)) {
            *last = ReadNumber(p, &p);
            if (*last < *first) return false;
        } else {
            return false;
        }
    }
    return *p == '\0';
}

int NonExistent(Interp *ip, const char *selector) {
    Qel_ResetResult(ip);
    Qel_AppendResult(ip, "word selector \"", selector, "\" specified non-existent words",
                     nullptr);
    return QEL_ERROR;
}

void Join(std::string &out, std::string_view word) {
    if (!out.empty()) out += ' ';
    out += word;
}

}  // namespace

HistoryEvent *QelFindEvent(Interp *ip, const char *specifier) {
    HistoryState &history = QelHistoryOf(ip);
    if (QelIsDigit(specifier[0]) || specifier[0] == '-') {
        int number;
        if (Qel_GetInt(ip, specifier, &number) != QEL_OK) return nullptr;
        if (number < 0) number += history.currentNumber;
        if (number > history.currentNumber) {
            return EventError(ip, "event \"", specifier, "\" hasn't occurred yet");
        }
        if (number <= 0 || number <= history.currentNumber - history.eventCount) {
            return EventError(ip, "event \"", specifier, "\" is too far in the past");
        }
        int index = history.current + (number - history.currentNumber);
        if (index < 0) index += history.eventCount;
        return &history.events[index];
    }
    size_t length = std::strlen(specifier);
    for (int index = history.current;;) {
        if (--index < 0) index = history.eventCount - 1;
        if (index == history.current) break;
        const std::string &text = history.events[index].text;
        if (text.compare(0, length, specifier) == 0 || Qel_StringMatch(text.c_str(), specifier)) {
            return &history.events[index];
        }
    }
    return EventError(ip, "no event matches \"", specifier, "\"");
}

int QelSelectWords(Interp *ip, const std::string &text, const char *selector,
                   std::string &out) {
    std::vector<std::string_view> words = SplitWords(text);
    int count = static_cast<int>(words.size());
    out.clear();
    if (selector[0] != '$' && !QelIsDigit(selector[0])) {
        if (count == 0) return NonExistent(ip, selector);
        for (std::string_view word : words) {
            if (Qel_StringMatch(std::string(word).c_str(), selector)) Join(out, word);
        }
        return QEL_OK;
    }
    int first, last;
    if (!ParseRange(selector, &first, &last)) {
        Qel_ResetResult(ip);
        Qel_AppendResult(ip, "bad word selector \"", selector,
                         "\": should be num-num or pattern", nullptr);
        return QEL_ERROR;
    }
    if (first == kLastWord) first = count - 1;
    if (last == kLastWord) last = count - 1;
    // With no words at all, "$" names nothing either.
    if (first < 0 || first >= count || last >= count) return NonExistent(ip, selector);
    for (int i = first; i <= last; i++) Join(out, words[static_cast<size_t>(i)]);
    return QEL_OK;
}
