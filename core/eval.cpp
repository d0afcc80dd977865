// Evaluation's entry points (Qel_Eval and its kin, the codes an outermost evaluation
// ends with) and the substitution of single words into a buffer, which the
// exported word parsers use. Scripts themselves run on the machine (machine.cpp).
#include "core/eval.h"

#include "core/core.h"
#include "core/limits.h"
#include "core/list.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kInlineBuffer = 200;

using LocalBuffer = QelLocalBuffer<kInlineBuffer>;

// True when the buffer may grow by `length` bytes for the word at offset `word`.
[[gnu::noinline]] bool growthFits(const ParseBuffer *buffer, size_t word, size_t length) {
    size_t total = static_cast<size_t>(buffer->next - buffer->start) + length;
    return QelValueFitsSlow(total - word, 2 * total);
}

// Appends text to the word that starts at offset `word` of the buffer; false, with
// nothing appended, when the word or the buffer's text would grow too long or past
// a limit.
inline bool append(ParseBuffer *buffer, size_t word, const char *text, size_t length) {
    if (qelLimitsActive && buffer->last - buffer->next <= static_cast<ptrdiff_t>(length) &&
        !growthFits(buffer, word, length)) {
        return false;
    }
    if (!QelRoomFor(buffer, length)) return false;
    std::memcpy(buffer->next, text, length);
    buffer->next += length;
    return true;
}

// A word refused by append: the limit's error, or the text's.
int refused(Interp *ip, const Piece &piece, int32_t *stop) {
    *stop = static_cast<int32_t>(piece.stop);
    return QelWordRefused(ip);
}

void appendNul(ParseBuffer *buffer) {
    if (buffer->next == buffer->last) buffer->expand(buffer, 1);
    *buffer->next = '\0';
}

int runNested(const EvalContext &cx, const Piece &piece, ParseBuffer *out, size_t word,
              int32_t *stop) {
    Interp *ip = cx.interp;
    int code = QelRunScript(ip, cx.script, piece.index, cx.base, cx.flags | QEL_EVAL_BRACKET_TERM);
    if (code != QEL_OK) {
        *stop = static_cast<int32_t>(ip->lastTermination - cx.base);
        if (*stop >= 0 && cx.script->source[*stop] == ']') ++*stop;
        return code;
    }
    size_t length;
    const char *result = QelResultBytes(ip, &length);
    if (!append(out, word, result, length)) return refused(ip, piece, stop);
    QelClearResult(ip);
    return QEL_OK;
}

}  // namespace

namespace {

// An element name has `length` bytes and may hold NULs.
Value *readNamed(Interp *ip, const char *name, const char *element, size_t length,
                 const Piece &piece, int32_t *stop) {
    if (ip->skipEvaluation) return QelEmptyValue();
    Value *value = element ? ip->variables.getElement(ip, name, element, length, QEL_VAR_REPORT_ERRORS)
                           : ip->variables.getValue(ip, name, nullptr, QEL_VAR_REPORT_ERRORS);
    if (!value) *stop = static_cast<int32_t>(piece.stop);
    return value;
}

// Kept apart so that a plain variable read does not set up the index buffer.
[[gnu::noinline]] Value *readElement(const EvalContext &cx, const Piece &piece,
                                          const char *name, int32_t *stop) {
    Interp *ip = cx.interp;
    const Word &indexWord = cx.script->words[piece.index];
    if (indexWord.literal >= 0) {
        std::string_view literal = cx.script->literalText(indexWord);
        return readNamed(ip, name, literal.data(), literal.size(), piece, stop);
    }
    LocalBuffer index;
    if (QelSubstituteWord(cx, indexWord, &index.buffer, stop) != QEL_OK) {
        std::string info = "\n    (parsing index for array \"";
        info.append(name, strnlen(name, 100));
        info += "\")";
        Qel_AddErrorInfo(ip, info.c_str());
        return nullptr;
    }
    size_t length = static_cast<size_t>(index.buffer.next - index.buffer.start);
    appendNul(&index.buffer);
    QelClearResult(ip);
    return readNamed(ip, name, index.buffer.start, length, piece, stop);
}

// Inlined into the word substitution below, where nearly every read happens.
inline Value *readVariable(const EvalContext &cx, const Piece &piece, int32_t *stop) {
    const char *name = cx.script->poolText(piece.text);
    if (piece.kind == PieceKind::Element) return readElement(cx, piece, name, stop);
    return readNamed(cx.interp, name, nullptr, 0, piece, stop);
}

}  // namespace

Value *QelReadVariable(const EvalContext &cx, const Piece &piece, int32_t *stop) {
    return readVariable(cx, piece, stop);
}

void QelSetVolatileResult(Interp *ip, const char *text) {
    Qel_ResetResult(ip);
    Qel_SetResult(ip, const_cast<char *>(text), QEL_RESULT_VOLATILE);
}

int QelWordRefused(Interp *ip) {
    if (QelLimitReached(ip)) return QelLimitFailure(ip);
    Qel_ResetResult(ip);
    Qel_SetResult(ip, const_cast<char *>(qelStringTooLong), QEL_RESULT_STATIC);
    return QEL_ERROR;
}

void QelClearResult(Interp *ip) {
    if (ip->resultOwnership != QEL_RESULT_STATIC) {
        Qel_SetResult(ip, nullptr, QEL_RESULT_STATIC);
    } else if (ip->resultString != ip->resultBuffer) {
        // Static text or a value's: only the value, if any, is let go.
        ip->resultString = ip->resultBuffer;
        QelDropResultValue(ip);
    }
    ip->resultBuffer[0] = '\0';
}

int QelSubstituteWord(const EvalContext &cx, const Word &word, ParseBuffer *out, int32_t *stop) {
    Interp *ip = cx.interp;
    const CompiledScript *cs = cx.script;
    const size_t start = static_cast<size_t>(out->next - out->start); // of this word
    for (uint32_t i = 0; i < word.pieceCount; i++) {
        const Piece &piece = cs->pieces[word.firstPiece + i];
        int code = QEL_OK;
        switch (piece.kind) {
        case PieceKind::Text:
            if (!append(out, start, cs->poolText(piece.text), piece.length)) {
                return refused(ip, piece, stop);
            }
            break;
        case PieceKind::Variable:
        case PieceKind::Element: {
            Value *value = readVariable(cx, piece, stop);
            if (!value) return QEL_ERROR;
            if (!append(out, start, QelValueText(value), QelValueLength(value))) {
                return refused(ip, piece, stop);
            }
            break;
        }
        case PieceKind::Script:
            code = runNested(cx, piece, out, start, stop);
            break;
        case PieceKind::Error:
            QelSetVolatileResult(ip, cs->poolText(piece.text));
            *stop = static_cast<int32_t>(piece.stop);
            return QEL_ERROR;
        case PieceKind::DepthLimit:
            QelSetVolatileResult(ip, qelNestingMessage);
            *stop = static_cast<int32_t>(piece.stop);
            return QEL_ERROR;
        }
        if (code != QEL_OK) return code;
    }
    return QEL_OK;
}

int QelTopLevelCode(Interp *ip, int code, int flags) {
    if (code == QEL_RETURN) code = QelUpdateReturnInfo(ip);
    if (code == QEL_OK || code == QEL_ERROR || (flags & QEL_EVAL_ALLOW_EXCEPTIONS)) return code;
    Qel_ResetResult(ip);
    if (code == QEL_BREAK) {
        Qel_SetResult(ip, const_cast<char *>("invoked \"break\" outside of a loop"),
                      QEL_RESULT_STATIC);
    } else if (code == QEL_CONTINUE) {
        Qel_SetResult(ip, const_cast<char *>("invoked \"continue\" outside of a loop"),
                      QEL_RESULT_STATIC);
    } else {
        std::snprintf(ip->resultBuffer, sizeof ip->resultBuffer,
                      "command returned bad code: %d", code);
    }
    return QEL_ERROR;
}

int QelRunAsEvaluation(Interp *ip, int (*work)(void *), void *data) {
    if (ip->nestingLevel != 0) return work(data); // already inside an evaluation
    int flags = ip->nextEvalFlags;
    ip->nextEvalFlags = 0;
    OutermostHold hold(ip);
    ip->nestingLevel++;
    int code = work(data);
    ip->nestingLevel--;
    return QelLimitAfterScript(ip, QelTopLevelCode(ip, code, flags));
}

std::string_view QelValueView(Value *value) {
    const char *text = QelValueText(value);
    return {text, value->length};
}

int QelEvalText(Interp *ip, std::string_view script) {
    int flags = ip->nextEvalFlags;
    ip->nextEvalFlags = 0;
    ScriptHold hold(QelCachedScript(ip, script, flags & QEL_EVAL_BRACKET_TERM));
    return QelRunScript(ip, hold.get(), 0, script.data(), flags);
}

int Qel_Eval(Qel_Interp *interp, const char *script) {
    return QelEvalText(QelAsInterp(interp), script);
}

int Qel_EvalBytes(Qel_Interp *interp, const char *script, int length) {
    if (length < 0) return Qel_Eval(interp, script);
    return QelEvalText(QelAsInterp(interp), std::string_view(script, static_cast<size_t>(length)));
}

int ScriptWord::eval() {
    int flags = ip_->nextEvalFlags;
    if (flags & QEL_EVAL_BRACKET_TERM) return QelEvalText(ip_, QelValueView(text_)); // another parse
    ip_->nextEvalFlags = 0;
    if (!script_) {
        script_ = QelCachedScriptValue(ip_, text_);
        script_->refCount++;
    }
    return QelRunScript(ip_, script_, 0, QelValueText(text_), flags);
}

int QelEvalValue(Qel_Interp *interp, Value *script) { return ScriptWord(interp, script).eval(); }

int QelEvalWords(Qel_Interp *interp, int count, Value *const *words) {
    return count == 1 ? QelEvalValue(interp, words[0]) : QelEvalJoined(interp, count, words);
}

int QelEvalJoined(Qel_Interp *interp, int count, Value *const *words) {
    Value *script = QelConcatValues(count, words);
    QelHoldValue(script);
    int code = QelEvalText(QelAsInterp(interp), QelValueView(script));
    QelReleaseValueHold(script);
    return code;
}

int Qel_VarEval(Qel_Interp *interp, ...) {
    Qel_DString script;
    Qel_DStringInit(&script);
    va_list args;
    va_start(args, interp);
    while (const char *part = va_arg(args, const char *)) Qel_DStringAppend(&script, part, -1);
    va_end(args);
    int code = Qel_Eval(interp, script.text);
    Qel_DStringFree(&script);
    return code;
}

namespace {

// While alive, variables are those of the global level.
class AtGlobalLevel {
public:
    explicit AtGlobalLevel(Qel_Interp *interp) : ip_(QelAsInterp(interp)), saved_(ip_->varFrame) {
        ip_->varFrame = nullptr;
    }
    ~AtGlobalLevel() { ip_->varFrame = saved_; }
    AtGlobalLevel(const AtGlobalLevel &) = delete;
    AtGlobalLevel &operator=(const AtGlobalLevel &) = delete;

private:
    Interp *ip_;
    ProcFrame *saved_;
};

}  // namespace

int Qel_GlobalEval(Qel_Interp *interp, const char *script) {
    AtGlobalLevel global(interp);
    return Qel_Eval(interp, script);
}

int QelGlobalEvalValue(Qel_Interp *interp, Value *script) {
    AtGlobalLevel global(interp);
    return QelEvalValue(interp, script);
}
