// What the regexp and regsub commands share: the case-blind copies of pattern and
// subject, and the match ranges copied out of a program before any variable is
// written (a write may run a trace that matches the same program again and
// overwrites its positions).
#pragma once

#include "qel.h"

#include <cstddef>
#include <string>

// The pattern and subject as the matcher sees them: the words themselves, or
// with -nocase, copies with A-Z turned into a-z.
class MatchTexts {
public:
    MatchTexts(const char *pattern, const char *subject, bool nocase);
    const char *pattern() const { return pattern_; }
    const char *subject() const { return subject_; }

private:
    std::string lowerPattern_, lowerSubject_;
    const char *pattern_;
    const char *subject_;
};

// The ranges of the last match as offsets into the subject; -1 where a group
// took no part.
struct MatchRanges {
    ptrdiff_t start[QEL_REGEXP_SLOTS];
    ptrdiff_t end[QEL_REGEXP_SLOTS];

    void copyFrom(Qel_RegExp *re, const char *subject);
};
