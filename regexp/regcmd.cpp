// Switch parsing, case-blind copies and range copying for regexp and regsub.
#include "regexp/regcmd.h"

#include <cstring>

namespace {

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char &c : lower) {
        // Changes bytes one for one, so offsets found in the copy also fit the original text.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

MatchTexts::MatchTexts(std::string_view pattern, std::string_view subject, bool nocase)
    : pattern_(pattern), subject_(subject) {
    // Without nocase the views keep pointing at the caller's bytes, which must outlive this
    // object.
    if (!nocase) return;
    lowerPattern_ = lowerCase(pattern);
    lowerSubject_ = lowerCase(subject);
    pattern_ = lowerPattern_;
    subject_ = lowerSubject_;
}

void MatchRanges::copyFrom(Qel_RegExp *re, const char *subject) {
    for (int i = 0; i < QEL_REGEXP_SLOTS; i++) {
        const char *first, *last;
        Qel_RegExpRange(re, i, &first, &last);
        bool tookPart = first != nullptr && last != nullptr;
        // `subject` must be the very pointer that was matched, which under nocase is the lowered
        // copy.
        start[i] = tookPart ? first - subject : -1;
        end[i] = tookPart ? last - subject : -1;
    }
}
