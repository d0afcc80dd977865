// What the regexp and regsub commands share: the case-blind copies of pattern and
// subject, and the match ranges copied out of a program before any variable is
// written (a write may run a trace that matches the same program again and
// overwrites its positions).
#pragma once

#include "qel.h"

#include <cstddef>
#include <string>
#include <string_view>

// The pattern and subject as the matcher sees them: the words' bytes, or with
// -nocase, copies with A-Z turned into a-z. Each is followed by a NUL.
class MatchTexts {
public:
    MatchTexts(std::string_view pattern, std::string_view subject, bool nocase);
    std::string_view pattern() const { return pattern_; }
    const char *subject() const { return subject_.data(); }
    const char *subjectEnd() const { return subject_.data() + subject_.size(); }

private:
    std::string lowerPattern_, lowerSubject_;
    std::string_view pattern_;
    std::string_view subject_;
};

// The ranges of the last match as offsets into the subject; -1 where a group
// took no part.
struct MatchRanges {
    ptrdiff_t start[QEL_REGEXP_SLOTS];
    ptrdiff_t end[QEL_REGEXP_SLOTS];

    void copyFrom(Qel_RegExp *re, const char *subject);
};
