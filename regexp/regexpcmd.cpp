// The regexp command: matches a regular expression against a string and stores
// the match and its groups, as text or as index pairs, in variables.
#include "core/core.h"
#include "regexp/regcmd.h"
#include "regexp/regexp.h"

#include <cstdio>
#include <string>

namespace {

const char kUsage[] = " ?switches? exp string ?matchVar? ?subMatchVar subMatchVar ...?";

// The value of variable i: range i as "S E" (E the last matched character) or
// as the matched text of the subject word; past the slots, no part.
void rangeValue(const MatchRanges &ranges, int i, bool indices, const char *subject,
                std::string &value) {
    bool tookPart = i < QEL_REGEXP_SLOTS && ranges.start[i] >= 0;
    if (indices) {
        char text[48];
        if (tookPart) {
            std::snprintf(text, sizeof text, "%td %td", ranges.start[i], ranges.end[i] - 1);
        } else {
            std::snprintf(text, sizeof text, "-1 -1");
        }
        value = text;
    } else if (tookPart) {
        value.assign(subject + ranges.start[i], subject + ranges.end[i]);
    } else {
        value.clear();
    }
}

}  // namespace

int Qel_RegexpCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 3) return QelWrongArgs(interp, argv[0], kUsage);
    bool indices = false, nocase = false;
    int first =
        QelReadSwitches(interp, argc, argv, {{"-indices", &indices}, {"-nocase", &nocase}});
    if (first < 0) return QEL_ERROR;
    if (argc - first < 2) return QelWrongArgs(interp, argv[0], kUsage);
    const char *subject = argv[first + 1];
    MatchTexts texts(argv[first], subject, nocase);

    Qel_RegExp *re = Qel_RegExpCompile(interp, texts.pattern());
    if (!re) return QEL_ERROR;
    int match = Qel_RegExpExec(interp, re, texts.subject(), texts.subject());
    if (match < 0) return QEL_ERROR;
    if (match == 0) {
        Qel_SetResult(interp, const_cast<char *>("0"), QEL_RESULT_STATIC);
        return QEL_OK;
    }
    // Copied before the first write: a trace may match with this same program.
    MatchRanges ranges;
    ranges.copyFrom(re, texts.subject());

    std::string value;
    for (int i = 0; first + 2 + i < argc; i++) {
        const char *name = argv[first + 2 + i];
        rangeValue(ranges, i, indices, subject, value);
        if (!Qel_SetVar(interp, name, value.c_str(), 0)) {
            Qel_ResetResult(interp);
            Qel_AppendResult(interp, "couldn't set variable \"", name, "\"", nullptr);
            return QEL_ERROR;
        }
    }
    Qel_SetResult(interp, const_cast<char *>("1"), QEL_RESULT_STATIC);
    return QEL_OK;
}
