// The regsub command: replaces the first match of a regular expression, or every
// match with -all, using a substitution template in which "&" and "\N" stand for the
// match and its groups, and leaves the new text in a variable.
#include "core/core.h"
#include "regexp/regcache.h"
#include "regexp/regcmd.h"
#include "regexp/regexp.h"
#include "vars/vars.h"

namespace {

const char kUsage[] = " ?switches? exp string subSpec varName";

// Writes the new value piece by piece: the first write replaces the variable,
// later ones append, so traces see the value grow.
class VarWriter {
public:
    VarWriter(Qel_Interp *interp, const char *name) : interp_(interp), name_(name) {}
    // False with the message in interp when the variable cannot be set.
    bool write(const char *begin, const char *end) {
        Value *piece = QelNewValue(begin, size_t(end - begin));
        QelHoldValue(piece);
        int flags = QEL_VAR_SPLIT_NAME | (written_ ? QEL_VAR_APPEND : 0);
        Value *stored = QelSetVarValue(interp_, name_, nullptr, piece, flags);
        QelReleaseValueHold(piece);
        if (!stored) {
            Qel_ResetResult(interp_);
            Qel_AppendResult(interp_, "couldn't set variable \"", name_, "\"", nullptr);
            return false;
        }
        written_ = true;
        return true;
    }

private:
    Qel_Interp *interp_;
    const char *name_;
    bool written_ = false;
};

// Writes subSpec with "&" and "\0".."\9" replaced by the ranges of the match in
// `string`; "\&" and "\\" stand for "&" and "\". Literal stretches between
// replacements go out in one write each. subSpec is followed by a NUL, which no
// test below takes for "&", a digit or a backslash.
bool writeSubstitution(VarWriter &out, std::string_view subSpec, const MatchRanges &ranges,
                       const char *string) {
    const char *stretch = subSpec.data();
    const char *p = stretch;
    const char *end = stretch + subSpec.size();
    while (p < end) {
        int slot = -1;
        const char *resume; // where the next literal stretch starts
        const char *next;   // where scanning goes on
        if (*p == '&') {
            slot = 0;
            resume = next = p + 1;
        } else if (*p == '\\' && p[1] >= '0' && p[1] <= '9') {
            slot = p[1] - '0';
            resume = next = p + 2;
        } else if (*p == '\\' && (p[1] == '&' || p[1] == '\\')) {
            resume = p + 1; // the escaped character begins the next stretch
            next = p + 2;
        } else {
            p++;
            continue;
        }
        if (p > stretch && !out.write(stretch, p)) return false;
        if (slot >= 0 && ranges.start[slot] >= 0 &&
            !out.write(string + ranges.start[slot], string + ranges.end[slot])) {
            return false;
        }
        stretch = resume;
        p = next;
    }
    return p == stretch || out.write(stretch, p);
}

}  // namespace

int Qel_RegsubCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc < 5) return QelWrongArgs(interp, QelValueText(objv[0]), kUsage);
    bool all = false, nocase = false;
    int first = QelReadSwitchValues(interp, objc, objv, {{"-all", &all}, {"-nocase", &nocase}});
    if (first < 0) return QEL_ERROR;
    if (objc - first != 4) return QelWrongArgs(interp, QelValueText(objv[0]), kUsage);
    const char *string = QelValueText(objv[first + 1]);
    std::string_view subSpec = QelValueView(objv[first + 2]);
    MatchTexts texts(QelValueView(objv[first]), QelValueView(objv[first + 1]), nocase);
    const char *subject = texts.subject();
    ptrdiff_t length = texts.subjectEnd() - subject;

    Qel_RegExp *re = QelRegExpCompileBytes(interp, texts.pattern().data(), texts.pattern().size());
    if (!re) return QEL_ERROR;
    // The writes below may run traces that push this program out of the cache.
    RegExpHold hold(interp, re);
    VarWriter out(interp, QelValueText(objv[first + 3]));
    MatchRanges ranges;
    int count = 0;
    ptrdiff_t p = 0;
    while (p < length) {
        // "^" keeps meaning the start of the whole subject.
        int match = QelRegExpExecBytes(interp, re, subject + p, subject + length, subject);
        if (match < 0) return QEL_ERROR;
        if (match == 0) break;
        ranges.copyFrom(re, subject);
        count++;
        if (!out.write(string + p, string + ranges.start[0]) ||
            !writeSubstitution(out, subSpec, ranges, string)) {
            return QEL_ERROR;
        }
        if (ranges.end[0] == p) {
            // An empty match: keep the character after it and step past it.
            if (!out.write(string + p, string + p + 1)) return QEL_ERROR;
            p++;
        } else {
            p = ranges.end[0];
        }
        if (!all) break;
    }
    if (p < length || count == 0) {
        if (!out.write(string + p, string + length)) return QEL_ERROR;
    }
    QelSetIntResult(interp, count);
    return QEL_OK;
}
