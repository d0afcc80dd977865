// The regexp command: matches a regular expression against a string and stores
// the match and its groups, as text or as index pairs, in variables.
#include "core/core.h"
#include "regexp/regcmd.h"
#include "regexp/regexp.h"
#include "vars/vars.h"

#include <cstdio>
#include <string_view>

namespace {

const char kUsage[] = " ?switches? exp string ?matchVar? ?subMatchVar subMatchVar ...?";

// The text of variable i: range i as "S E" (E the last matched character),
// written into `digits`, or the matched bytes of the subject word; past the slots,
// no part.
std::string_view rangeText(const MatchRanges &ranges, int i, bool indices, const char *subject,
                           char (&digits)[48]) {
    bool tookPart = i < QEL_REGEXP_SLOTS && ranges.start[i] >= 0;
    if (indices) {
        int length = tookPart ? std::snprintf(digits, sizeof digits, "%td %td", ranges.start[i],
                                              ranges.end[i] - 1)
                              : std::snprintf(digits, sizeof digits, "-1 -1");
        return {digits, size_t(length)};
    }
    if (!tookPart) return {"", 0};
    return {subject + ranges.start[i], size_t(ranges.end[i] - ranges.start[i])};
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
    MatchTexts texts(QelValueView(objv[first]), QelValueView(objv[first + 1]), nocase);

    Qel_RegExp *re = QelRegExpCompileBytes(interp, texts.pattern().data(), texts.pattern().size());
    if (!re) return QEL_ERROR;
    int match = QelRegExpExecBytes(interp, re, texts.subject(), texts.subjectEnd(), texts.subject());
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
        char digits[48];
        std::string_view text = rangeText(ranges, i, indices, subject, digits);
        // The subject's bytes stay valid: the command's word holds its value.
        if (!QelSetVarBytes(interp, name, nullptr, text.data(), text.size(), QEL_VAR_SPLIT_NAME)) {
            Qel_ResetResult(interp);
            Qel_AppendResult(interp, "couldn't set variable \"", name, "\"", nullptr);
            return QEL_ERROR;
        }
    }
    Qel_SetResult(interp, const_cast<char *>("1"), QEL_RESULT_STATIC);
    return QEL_OK;
}
