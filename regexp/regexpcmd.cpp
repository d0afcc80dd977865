// The regexp command: matches a regular expression against a string and stores
// the match and its groups, as text or as index pairs, in variables.
#include "core/core.h"
#include "regexp/regcmd.h"
#include "regexp/regexp.h"
#include "vars/vars.h"

#include <cstdio>

namespace {

const char kUsage[] = " ?switches? exp string ?matchVar? ?subMatchVar subMatchVar ...?";

// The value of variable i: range i as "S E" (E the last matched character) or
// as the matched text of the subject word; past the slots, no part.
Value *rangeValue(const MatchRanges &ranges, int i, bool indices, const char *subject) {
    bool tookPart = i < QEL_REGEXP_SLOTS && ranges.start[i] >= 0;
    if (indices) {
        char text[48];
        if (tookPart) {
            std::snprintf(text, sizeof text, "%td %td", ranges.start[i], ranges.end[i] - 1);
        } else {
            std::snprintf(text, sizeof text, "-1 -1");
        }
        return QelNewTextValue(text);
    }
    if (!tookPart) return QelEmptyValue();
    return QelNewValue(subject + ranges.start[i], size_t(ranges.end[i] - ranges.start[i]));
}

}  // namespace

int Qel_RegexpCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc < 3) return QelWrongArgs(interp, QelValueText(objv[0]), kUsage);
    bool indices = false, nocase = false;
    int first =
        QelReadSwitchValues(interp, objc, objv, {{"-indices", &indices}, {"-nocase", &nocase}});
    if (first < 0) return QEL_ERROR;
    if (objc - first < 2) return QelWrongArgs(interp, QelValueText(objv[0]), kUsage);
    const char *subject = QelValueText(objv[first + 1]);
    MatchTexts texts(QelValueText(objv[first]), subject, nocase);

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

    for (int i = 0; first + 2 + i < objc; i++) {
        const char *name = QelValueText(objv[first + 2 + i]);
        Value *value = rangeValue(ranges, i, indices, subject);
        QelHoldValue(value);
        Value *stored = QelSetVarValue(interp, name, nullptr, value, QEL_VAR_SPLIT_NAME);
        QelReleaseValueHold(value);
        if (!stored) {
            Qel_ResetResult(interp);
            Qel_AppendResult(interp, "couldn't set variable \"", name, "\"", nullptr);
            return QEL_ERROR;
        }
    }
    Qel_SetResult(interp, const_cast<char *>("1"), QEL_RESULT_STATIC);
    return QEL_OK;
}
