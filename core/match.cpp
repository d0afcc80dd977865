// Glob-style string matching: "*", "?", "[...]" sets and backslash escapes,
// case-sensitive, characters compared as signed bytes.
//
// Every item but "*" matches exactly one character, so when an item fails after
// a star only the latest star needs another try, one character further on: an
// earlier star could only hand the later one characters it can absorb itself.
// One backtrack point gives O(string x pattern) time with no recursion, however
// many stars the pattern holds; under a time limit a long match looks at the clock
// now and then, and gives up with no match once the limit is reached.
#include "core/limits.h"

namespace {

// Bytes of pattern compared between two looks at the clock.
constexpr long kWorkBetweenChecks = 1 << 16;

// Matches c against the set whose items start at *pattern (just after "[").
// On a match leaves *pattern after the set's "]" (or at the end of an unclosed
// set) and returns true.
bool MatchSet(const char **pattern, signed char c) {
    const char *p = *pattern;
    for (;;) {
        if (*p == ']' || *p == '\0') return false;
        // Ranges compare signed bytes whatever the host's char is.
        signed char first = static_cast<signed char>(*p);
        if (p[1] == '-') {
            signed char last = static_cast<signed char>(p[2]);
            if (last == '\0') return false; // "a-" at the end of the pattern
            bool inRange = first <= last ? first <= c && c <= last : last <= c && c <= first;
            p += 3;
            if (inRange) break;
        } else {
            p++;
            if (first == c) break;
        }
    }
    while (*p && *p != ']') p++;
    *pattern = *p ? p + 1 : p;
    return true;
}

// Matches the single-character item at *pattern against c; on a match leaves
// *pattern after the item.
bool MatchItem(const char **pattern, char c) {
    const char *p = *pattern;
    switch (*p) {
    case '?':
        *pattern = p + 1;
        return true;
    case '[':
        *pattern = p + 1;
        return MatchSet(pattern, static_cast<signed char>(c));
    case '\\':
        if (p[1] == '\0') return false; // nothing left to escape
        *pattern = p + 2;
        return p[1] == c;
    default:
        *pattern = p + 1;
        return *p == c;
    }
}

} // namespace

extern "C" int Qel_StringMatch(const char *string, const char *pattern) {
    const char *starPattern = nullptr; // the pattern after the latest star
    const char *starString = nullptr;  // where the text that star absorbs ends
    long work = 0;                      // pattern bytes compared since the clock was read
    for (;;) {
        if (*pattern == '*') {
            while (*pattern == '*') pattern++;
            if (*pattern == '\0') return 1;
            starPattern = pattern;
            starString = string;
            continue;
        }
        if (*pattern == '\0') {
            if (*string == '\0') return 1;
        } else {
            if (*string == '\0') return 0; // the rest needs more characters than remain
            const char *p = pattern;
            if (MatchItem(&p, *string)) {
                pattern = p;
                string++;
                continue;
            }
        }
        // A mismatch: let the latest star absorb one more character.
        if (!starPattern || *starString == '\0') return 0;
        work += pattern - starPattern + 1;
        if (work > kWorkBetweenChecks) {
            work = 0;
            if (QelLimitTimeUp()) return 0;
        }
        pattern = starPattern;
        string = ++starString;
    }
}
