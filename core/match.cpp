// Glob-style string matching: "*", "?", "[...]" sets and backslash escapes,
// case-sensitive, characters compared as signed bytes, over C strings or counted
// bytes (in which a NUL is an ordinary byte).
//
// Every item but "*" matches exactly one character, so when an item fails after
// a star only the latest star needs another try, one character further on: an
// earlier star could only hand the later one characters it can absorb itself.
// One backtrack point gives O(string x pattern) time with no recursion, however
// many stars the pattern holds; under a time limit a long match looks at the clock
// now and then, and gives up with no match once the limit is reached.
#include "core/core.h"
#include "core/limits.h"

namespace {

// Bytes of pattern compared between two looks at the clock.
constexpr long kWorkBetweenChecks = 1 << 16;

// Where a text ends: at its first NUL (a C string), or after a count of bytes, in
// which a NUL is one more byte. The matcher tests for the end before it reads a
// byte, so it never reads past a counted text; for a C string the test and the
// read are one.
struct CString {
    bool atEnd(const char *p) const { return *p == '\0'; }
};
struct Counted {
    const char *end;
    bool atEnd(const char *p) const { return p == end; }
};

// Matches c against the set whose items start at *pattern (just after "[").
// On a match leaves *pattern after the set's "]" (or at the end of an unclosed
// set) and returns true.
template <class Pattern> bool MatchSet(const char **pattern, Pattern text, signed char c) {
    const char *p = *pattern;
    for (;;) {
        if (text.atEnd(p) || *p == ']') return false;
        // Ranges compare signed bytes whatever the host's char is.
        signed char first = static_cast<signed char>(*p);
        if (!text.atEnd(p + 1) && p[1] == '-') {
            if (text.atEnd(p + 2)) return false; // "a-" at the end of the pattern
            signed char last = static_cast<signed char>(p[2]);
            bool inRange = first <= last ? first <= c && c <= last : last <= c && c <= first;
            p += 3;
            if (inRange) break;
        } else {
            p++;
            if (first == c) break;
        }
    }
    while (!text.atEnd(p) && *p != ']') p++;
    *pattern = text.atEnd(p) ? p : p + 1;
    return true;
}

// Matches the single-character item at *pattern (not at its end) against c; on a
// match leaves *pattern after the item.
template <class Pattern> bool MatchItem(const char **pattern, Pattern text, char c) {
    const char *p = *pattern;
    switch (*p) {
    case '?':
        *pattern = p + 1;
        return true;
    case '[':
        *pattern = p + 1;
        return MatchSet(pattern, text, static_cast<signed char>(c));
    case '\\':
        if (text.atEnd(p + 1)) return false; // nothing left to escape
        *pattern = p + 2;
        return p[1] == c;
    default:
        *pattern = p + 1;
        return *p == c;
    }
}

template <class Text>
int Match(const char *string, Text stringText, const char *pattern, Text patternText) {
    const char *starPattern = nullptr; // the pattern after the latest star
    const char *starString = nullptr;  // where the text that star absorbs ends
    long work = 0;                      // pattern bytes compared since the clock was read
    for (;;) {
        if (!patternText.atEnd(pattern) && *pattern == '*') {
            while (!patternText.atEnd(pattern) && *pattern == '*') pattern++;
            if (patternText.atEnd(pattern)) return 1;
            starPattern = pattern;
            starString = string;
            continue;
        }
        if (patternText.atEnd(pattern)) {
            if (stringText.atEnd(string)) return 1;
        } else {
            if (stringText.atEnd(string)) return 0; // the rest needs more characters than remain
            const char *p = pattern;
            if (MatchItem(&p, patternText, *string)) {
                pattern = p;
                string++;
                continue;
            }
        }
        // A mismatch: let the latest star absorb one more character.
        if (!starPattern || stringText.atEnd(starString)) return 0;
        work += pattern - starPattern + 1;
        if (work > kWorkBetweenChecks) {
            work = 0;
            if (QelLimitTimeUp()) return 0;
        }
        pattern = starPattern;
        string = ++starString;
    }
}

} // namespace

extern "C" int Qel_StringMatch(const char *string, const char *pattern) {
    return Match(string, CString{}, pattern, CString{});
}

int QelStringMatchBytes(const char *string, size_t stringLength, const char *pattern,
                        size_t patternLength) {
    return Match(string, Counted{string + stringLength}, pattern,
                 Counted{pattern + patternLength});
}
