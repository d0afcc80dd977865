// The evaluator: runs parsed scripts. For each command it substitutes the words
// into a buffer (pure literals are handed over in place), looks the command up,
// runs traces and the command procedure, and on failure adds this level's entry to
// the errorInfo trail. Short commands touch no heap: the word buffer and the
// argument vector live on the stack until a command outgrows them.
#include "core/eval.h"

#include "core/async.h"
#include "core/core.h"
#include "core/limits.h"
#include "core/nesting.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kInlineBuffer = 200;
constexpr int kInlineWords = 10;
constexpr int kQuoteLimit = 150; // characters of a failing command quoted in errorInfo

void setVolatileResult(Interp *ip, const char *text) {
    Qel_ResetResult(ip);
    Qel_SetResult(ip, const_cast<char *>(text), QEL_RESULT_VOLATILE);
}

// The argument vector of one command. Words assembled in the buffer point into
// it directly; when the buffer grows and moves, relocate() moves them with it.
class ArgVector {
public:
    ~ArgVector() {
        if (words_ != inlineWords_) delete[] words_;
    }
    // Keeps two slots spare: the terminating null and "unknown" in front.
    void reserve(int count) {
        if (count + 2 <= capacity_) return;
        int capacity = capacity_ * 2;
        while (count + 2 > capacity) capacity *= 2;
        auto *words = new const char *[capacity];
        std::memcpy(words, words_, sizeof(*words) * capacity_);
        if (words_ != inlineWords_) delete[] words_;
        words_ = words;
        capacity_ = capacity;
    }
    void set(int i, const char *word) { words_[i] = word; }
    // Moves the first `count` words that pointed into the old buffer [oldStart,
    // oldLast] to the same offsets from newStart. The old storage may be freed, so
    // the addresses are compared as numbers; literal words live in the parsed
    // script, which stays allocated, so they never fall in that range.
    void relocate(int count, const char *oldStart, const char *oldLast, const char *newStart) {
        auto first = reinterpret_cast<uintptr_t>(oldStart);
        auto last = reinterpret_cast<uintptr_t>(oldLast);
        for (int i = 0; i < count; i++) {
            auto at = reinterpret_cast<uintptr_t>(words_[i]);
            if (at >= first && at <= last) words_[i] = newStart + (at - first);
        }
    }
    const char **finish(int count) {
        words_[count] = nullptr;
        return words_;
    }

private:
    const char *inlineWords_[kInlineWords];
    const char **words_ = inlineWords_;
    int capacity_ = kInlineWords;
};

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
    if (QelLimitReached(ip)) return QelLimitFailure(ip);
    Qel_ResetResult(ip);
    Qel_SetResult(ip, const_cast<char *>(qelStringTooLong), QEL_RESULT_STATIC);
    return QEL_ERROR;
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
    if (!append(out, word, ip->resultString, std::strlen(ip->resultString))) {
        return refused(ip, piece, stop);
    }
    QelClearResult(ip);
    return QEL_OK;
}

}  // namespace

namespace {

const char *readNamed(Interp *ip, const char *name, const char *element, const Piece &piece,
                      int32_t *stop) {
    if (ip->skipEvaluation) return "";
    const char *value = ip->variables.get(ip, name, element, QEL_VAR_REPORT_ERRORS);
    if (!value) *stop = static_cast<int32_t>(piece.stop);
    return value;
}

// Kept apart so that a plain variable read does not set up the index buffer.
[[gnu::noinline]] const char *readElement(const EvalContext &cx, const Piece &piece,
                                          const char *name, int32_t *stop) {
    Interp *ip = cx.interp;
    const Word &indexWord = cx.script->words[piece.index];
    if (indexWord.literal >= 0) {
        return readNamed(ip, name, cx.script->poolText(indexWord.literal), piece, stop);
    }
    LocalBuffer index;
    if (QelSubstituteWord(cx, indexWord, &index.buffer, stop) != QEL_OK) {
        std::string info = "\n    (parsing index for array \"";
        info.append(name, strnlen(name, 100));
        info += "\")";
        Qel_AddErrorInfo(ip, info.c_str());
        return nullptr;
    }
    appendNul(&index.buffer);
    QelClearResult(ip);
    return readNamed(ip, name, index.buffer.start, piece, stop);
}

// Inlined into the word substitution below, where nearly every read happens.
inline const char *readVariable(const EvalContext &cx, const Piece &piece, int32_t *stop) {
    const char *name = cx.script->poolText(piece.text);
    if (piece.kind == PieceKind::Element) return readElement(cx, piece, name, stop);
    return readNamed(cx.interp, name, nullptr, piece, stop);
}

}  // namespace

const char *QelReadVariable(const EvalContext &cx, const Piece &piece, int32_t *stop) {
    return readVariable(cx, piece, stop);
}

void QelClearResult(Interp *ip) {
    if (ip->resultOwnership != QEL_RESULT_STATIC || ip->resultString != ip->resultBuffer) {
        Qel_SetResult(ip, nullptr, QEL_RESULT_STATIC);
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
            const char *value = readVariable(cx, piece, stop);
            if (!value) return QEL_ERROR;
            if (!append(out, start, value, std::strlen(value))) return refused(ip, piece, stop);
            break;
        }
        case PieceKind::Script:
            code = runNested(cx, piece, out, start, stop);
            break;
        case PieceKind::Error:
            setVolatileResult(ip, cs->poolText(piece.text));
            *stop = static_cast<int32_t>(piece.stop);
            return QEL_ERROR;
        case PieceKind::DepthLimit:
            setVolatileResult(ip, qelNestingMessage);
            *stop = static_cast<int32_t>(piece.stop);
            return QEL_ERROR;
        }
        if (code != QEL_OK) return code;
    }
    return QEL_OK;
}

namespace {

// Adds this level's "while executing" / "invoked from within" entry.
void addErrorTrail(Interp *ip, const CompiledScript *cs, const Command &cmd, int32_t stop,
                   const char *ellipsis) {
    ip->errorLineNumber = cmd.line;
    int32_t length = stop - static_cast<int32_t>(cmd.start);
    if (length < 0) length = 0;
    if (length > kQuoteLimit) {
        length = kQuoteLimit;
        ellipsis = " ...";
    }
    std::string entry = (ip->stateFlags & QEL_ERROR_IN_PROGRESS)
                            ? "\n    invoked from within\n\""
                            : "\n    while executing\n\"";
    entry.append(cs->source, cmd.start, static_cast<size_t>(length));
    entry += ellipsis;
    entry += '"';
    Qel_AddErrorInfo(ip, entry.c_str());
}

void callTraces(Interp *ip, const CompiledScript *cs, const Command &cmd, CommandRecord *record,
                int argc, const char **argv) {
    std::string text(cs->source, cmd.start, cmd.stop - cmd.start);
    for (Qel_Trace_ *trace = ip->commandTraces; trace; trace = trace->next) {
        if (trace->level < ip->nestingLevel) continue;
        trace->procedure(trace->procedureData, ip, ip->nestingLevel, text.c_str(),
                         record->procedure, record->procedureData, argc, argv);
    }
}

// Finds the command named by argv[0], falling back to "unknown" (which is put in
// front of the words). Leaves the error message and returns null if neither exists.
CommandRecord *lookupCommand(Interp *ip, int *argc, const char **argv) {
    Qel_HashEntry *entry = Qel_FindHashEntry(&ip->commands, argv[0]);
    if (entry) return static_cast<CommandRecord *>(entry->value);
    entry = Qel_FindHashEntry(&ip->commands, "unknown");
    if (!entry) {
        Qel_ResetResult(ip);
        Qel_AppendResult(ip, "invalid command name \"", argv[0], "\"", nullptr);
        return nullptr;
    }
    std::memmove(argv + 1, argv, sizeof(*argv) * (*argc + 1));
    argv[0] = "unknown";
    ++*argc;
    return static_cast<CommandRecord *>(entry->value);
}

}  // namespace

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

namespace {

// The outermost evaluation keeps its interpreter alive, so a command may delete the
// interpreter it runs in: destruction waits until that evaluation has returned.
class OutermostHold {
public:
    explicit OutermostHold(Interp *ip) {
        if (ip->nestingLevel != 0) return;
        ip_ = ip;
        Qel_Preserve(ip);
    }
    ~OutermostHold() {
        if (ip_) Qel_Release(ip_);
    }
    OutermostHold(const OutermostHold &) = delete;
    OutermostHold &operator=(const OutermostHold &) = delete;

private:
    Interp *ip_ = nullptr;
};

}  // namespace

namespace {

// The evaluation of one script. The Limited form makes every check of the limits;
// the other, run while no limit exists anywhere, checks only as the outermost run
// ends, for a limit set meanwhile and reached below it.
template <bool Limited>
[[gnu::always_inline]] inline int runScript(Interp *ip, CompiledScript *cs, uint32_t index,
                                            const char *base, int flags) {
    OutermostHold hold(ip);
    QelClearResult(ip);
    const ScriptRange &range = cs->scripts[index];
    NestingGuard nesting(ip);
    if (!nesting.allowed()) {
        ip->lastTermination = base + range.start;
        return QEL_ERROR;
    }
    if (Limited) QelLimitNewCall(ip);
    ip->nestingLevel++;
    int startCount = ip->commandCount;
    EvalContext cx{ip, cs, base, flags};
    LocalBuffer words;
    ArgVector args;
    // An interpreter whose limit is reached runs nothing until the limit is set again.
    int code = Limited ? QelLimitCheckSlow(ip, false) : QEL_OK;
    int32_t stop = static_cast<int32_t>(range.end);
    const Command *failed = nullptr;
    const char *ellipsis = "";

    // The parsed form does not change while it runs, so its arrays are read once
    // here rather than reloaded after every call out.
    const Command *commands = cs->commands.data() + range.firstCommand;
    const uint32_t commandCount = code == QEL_OK ? range.commandCount : 0;
    const Word *allWords = cs->words.data();
    const char *pool = cs->pool.data();
    for (uint32_t c = 0; c < commandCount; c++) {
        const Command &cmd = commands[c];
        if (ip->stateFlags & QEL_INTERP_DELETED) {
            const char *message = "attempt to call eval in deleted interpreter";
            Qel_ResetResult(ip);
            Qel_SetResult(ip, const_cast<char *>(message), QEL_RESULT_STATIC);
            Qel_SetErrorCode(ip, "CORE", "IDELETE", message, nullptr);
            ip->nestingLevel--;
            return QEL_ERROR;
        }
        ip->stateFlags &= ~(QEL_ERROR_IN_PROGRESS | QEL_ERROR_CODE_SET);

        ParseBuffer *buffer = &words.buffer;
        buffer->next = buffer->start;
        int argc = static_cast<int>(cmd.wordCount);
        args.reserve(argc);
        for (int w = 0; w < argc; w++) {
            const Word &word = allWords[cmd.firstWord + w];
            if (word.literal >= 0) {
                args.set(w, pool + word.literal);
                continue;
            }
            const char *oldStart = buffer->start, *oldLast = buffer->last;
            args.set(w, buffer->next);
            code = QelSubstituteWord(cx, word, buffer, &stop);
            if (code != QEL_OK) break;
            appendNul(buffer);
            buffer->next++;
            if (buffer->start != oldStart) args.relocate(w + 1, oldStart, oldLast, buffer->start);
        }
        if (code != QEL_OK) {
            failed = &cmd;
            ellipsis = "...";
            break;
        }
        const char **argv = args.finish(argc);
        if (ip->skipEvaluation) continue;
        if (flags & QEL_EVAL_RECORD_BOUNDS) {
            ip->commandFirst = base + cmd.start;
            ip->commandLast = base + cmd.stop - 1;
        }
        CommandRecord *record;
        if (cmd.cachedRecord && cmd.cachedInterp == ip && cmd.cachedEpoch == ip->commandEpoch) {
            record = cmd.cachedRecord;
        } else {
            record = lookupCommand(ip, &argc, argv);
            // Only a literal name that found its own command is worth remembering.
            if (record && argc == static_cast<int>(cmd.wordCount) &&
                allWords[cmd.firstWord].literal >= 0) {
                cmd.cachedRecord = record;
                cmd.cachedInterp = ip;
                cmd.cachedEpoch = ip->commandEpoch;
            }
        }
        if (!record) {
            code = QEL_ERROR;
            stop = static_cast<int32_t>(cmd.stop);
            failed = &cmd;
            break;
        }
        // A refusal left by a command that then evaluates must not let the script it
        // built without the refused text run.
        if ((Limited && QelLimitCheckSlow(ip, true) != QEL_OK) ||
            (qelTextRefused && QelTextRefusal(ip, QEL_OK) != QEL_OK)) {
            code = QEL_ERROR;
            stop = static_cast<int32_t>(cmd.stop);
            failed = &cmd;
            break;
        }
        if (ip->commandTraces) callTraces(ip, cs, cmd, record, argc, argv);
        ip->commandCount++;
        QelClearResult(ip);
        code = record->procedure(record->procedureData, ip, argc, argv);
        if (qelAsyncPending) code = Qel_AsyncInvoke(ip, code);
        if (qelTextRefused) [[unlikely]] code = QelTextRefusal(ip, code);
        if (code != QEL_OK) {
            stop = static_cast<int32_t>(cmd.stop);
            failed = &cmd;
            break;
        }
    }

    if (ip->commandCount == startCount && qelAsyncPending) code = Qel_AsyncInvoke(ip, code);
    if (--ip->nestingLevel == 0) {
        code = QelTopLevelCode(ip, code, flags);
        // A limit set while this run went on may have been reached below it.
        if (!Limited) code = QelLimitAfterScript(ip, code);
    }
    if (Limited) code = QelLimitAfterScriptSlow(ip, code);
    if (code == QEL_ERROR && !(ip->stateFlags & QEL_ERROR_LOGGED) && failed) {
        addErrorTrail(ip, cs, *failed, stop, ellipsis);
    }
    ip->stateFlags &= ~QEL_ERROR_LOGGED;
    ip->lastTermination = base + stop;
    return code;
}

// Both forms stay out of line, so that QelRunScript only chooses and jumps.
[[gnu::noinline]] int runLimitedScript(Interp *ip, CompiledScript *cs, uint32_t index,
                                       const char *base, int flags) {
    EvaluatingScope evaluating(ip);
    return runScript<true>(ip, cs, index, base, flags);
}

[[gnu::noinline]] int runPlainScript(Interp *ip, CompiledScript *cs, uint32_t index,
                                     const char *base, int flags) {
    return runScript<false>(ip, cs, index, base, flags);
}

}  // namespace

int QelRunScript(Interp *ip, CompiledScript *cs, uint32_t index, const char *base, int flags) {
    if (qelLimitsActive) [[unlikely]] return runLimitedScript(ip, cs, index, base, flags);
    return runPlainScript(ip, cs, index, base, flags);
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

int Qel_Eval(Qel_Interp *interp, const char *script) {
    Interp *ip = QelAsInterp(interp);
    int flags = ip->nextEvalFlags;
    ip->nextEvalFlags = 0;
    ScriptHold hold(QelCachedScript(ip, script, flags & QEL_EVAL_BRACKET_TERM));
    return QelRunScript(ip, hold.get(), 0, script, flags);
}

int RepeatedScript::eval() {
    int flags = ip_->nextEvalFlags;
    if (flags & QEL_EVAL_BRACKET_TERM) return Qel_Eval(ip_, text_); // another parse
    ip_->nextEvalFlags = 0;
    if (!script_) {
        script_ = QelCachedScript(ip_, text_, false);
        script_->refCount++;
    }
    return QelRunScript(ip_, script_, 0, text_, flags);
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

int Qel_GlobalEval(Qel_Interp *interp, const char *script) {
    Interp *ip = QelAsInterp(interp);
    ProcFrame *saved = ip->varFrame;
    ip->varFrame = nullptr;
    int code = Qel_Eval(interp, script);
    ip->varFrame = saved;
    return code;
}
