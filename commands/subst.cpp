// The subst command: backslash, variable and command substitution on one string,
// through the evaluator's own word parsers, without treating the string as a script.
#include "core/core.h"
#include "commands/commands.h"

#include <cstring>
#include <string_view>

namespace {

enum : int { NO_BACKSLASHES = 1, NO_COMMANDS = 2, NO_VARIABLES = 4 };

const char usage[] = " ?-nobackslashes? ?-nocommands? ?-novariables? string";

// The output: a parse buffer over stack storage, so that nested commands append
// their results straight into it; grown storage comes from the allocator.
class Output {
public:
    Output() : buffer{storage_, storage_, storage_ + sizeof storage_ - 1, QelExpandParseValue,
                      nullptr} {}
    ~Output() {
        if (buffer.expandData) QelFree(buffer.start);
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // False when the text would grow too long or past a limit.
    bool append(const char *text, size_t length) {
        if (buffer.last - buffer.next <= static_cast<ptrdiff_t>(length)) {
            size_t total = static_cast<size_t>(buffer.next - buffer.start) + length;
            if (!QelValueFits(total, 2 * total)) return false;
        }
        if (!QelRoomFor(&buffer, length)) return false;
        std::memcpy(buffer.next, text, length);
        buffer.next += length;
        return true;
    }
    // Hands the text to the interpreter as its result.
    void toResult(Qel_Interp *interp) {
        QelReserve(&buffer, 1);
        *buffer.next = '\0';
        size_t length = size_t(buffer.next - buffer.start);
        if (std::strlen(buffer.start) != length) { // a NUL byte among them: keep every byte
            QelSetResultValue(interp, QelNewValue(buffer.start, length));
        } else if (buffer.expandData) {
            Qel_SetResult(interp, buffer.start, QEL_RESULT_DYNAMIC);
            buffer.expandData = nullptr;
        } else {
            Qel_SetResult(interp, buffer.start, QEL_RESULT_VOLATILE);
        }
    }

    ParseBuffer buffer;

private:
    char storage_[QEL_RESULT_SIZE];
};

// The switch a word names, or 0. Its fourth character decides, and the word must be
// a prefix of the full switch.
int switchFlag(std::string_view word) {
    static const std::string_view names[] = {"-nobackslashes", "-nocommands", "-novariables"};
    static const int flags[] = {NO_BACKSLASHES, NO_COMMANDS, NO_VARIABLES};
    if (word.size() < 4) return 0;
    for (int i = 0; i < 3; i++) {
        if (word[3] == names[i][3] && names[i].substr(0, word.size()) == word) return flags[i];
    }
    return 0;
}

// Where the next substitution that `flags` allows begins, or the end of the text.
const char *nextSpecial(const char *p, const char *end, int flags) {
    for (; p < end; p++) {
        switch (*p) {
        case '\\': if (!(flags & NO_BACKSLASHES)) return p; break;
        case '$': if (!(flags & NO_VARIABLES)) return p; break;
        case '[': if (!(flags & NO_COMMANDS)) return p; break;
        }
    }
    return end;
}

int tooLong(Qel_Interp *interp) {
    if (QelLimitReached(QelAsInterp(interp))) return QelLimitFailure(QelAsInterp(interp));
    Qel_ResetResult(interp);
    Qel_SetResult(interp, const_cast<char *>(qelStringTooLong), QEL_RESULT_STATIC);
    return QEL_ERROR;
}

// Runs the bracketed command at the start of text (just after the "[", up to the
// end of the string, so a NUL is a byte of it); any code but an error
// counts as success, and its result is kept. A break, continue or return stops the
// nested script early, so the scan resumes after the bracket that closes the
// nested script's text rather than where evaluation stopped; a bracket that never
// closes takes the rest of the text.
int substituteCommand(Qel_Interp *interp, std::string_view text, const char **stopOut,
                      Output &out) {
    int code = QelParseNestedCmd(interp, text, 0, stopOut, &out.buffer);
    if (code == QEL_OK || code == QEL_ERROR) return code;
    std::string_view result = QelValueView(QelGetResultValue(interp));
    if (!out.append(result.data(), result.size())) return tooLong(interp);
    Qel_ResetResult(interp);
    ScriptHold parsed(QelCachedScript(QelAsInterp(interp), text, true));
    const char *end = text.data() + parsed.get()->scripts[0].end;
    *stopOut = *end == ']' ? end + 1 : text.data() + text.size();
    return QEL_OK;
}

}  // namespace

int Qel_SubstCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    int flags = 0, i = 1;
    for (; i < objc - 1 && QelValueText(objv[i])[0] == '-'; i++) {
        const char *word = QelValueText(objv[i]);
        int flag = switchFlag(QelValueView(objv[i]));
        if (!flag) {
            Qel_AppendResult(interp, "bad switch \"", word,
                             "\": must be -nobackslashes, -nocommands, or -novariables",
                             nullptr);
            return QEL_ERROR;
        }
        flags |= flag;
    }
    if (i != objc - 1) return QelWrongArgs(interp, QelValueText(objv[0]), usage);

    Output out;
    const char *p = QelValueText(objv[i]);
    const char *end = p + QelValueLength(objv[i]); // a NUL follows the last byte
    while (p < end) {
        const char *special = nextSpecial(p, end, flags);
        if (!out.append(p, special - p)) return tooLong(interp);
        p = special;
        if (*p == '\\') {
            int count;
            char c = Qel_Backslash(p, &count);
            if (!out.append(&c, 1)) return tooLong(interp);
            p += count;
        } else if (*p == '$') {
            Value *value = QelParseVarValue(interp, std::string_view(p, size_t(end - p)), &p);
            if (!value) return QEL_ERROR;
            QelHoldValue(value);
            bool appended = out.append(QelValueText(value), QelValueLength(value));
            QelReleaseValueHold(value);
            if (!appended) return tooLong(interp);
        } else if (*p == '[') {
            std::string_view script(p + 1, size_t(end - p - 1));
            if (substituteCommand(interp, script, &p, out) != QEL_OK) return QEL_ERROR;
        }
    }
    out.toResult(interp);
    return QEL_OK;
}
