// The evaluator: runs the machine's code for one script. Words are values on a
// stack; a command is looked up (and remembered against the command-table epoch),
// traced, and called with its words as values, or as strings made from them for a
// command that takes strings; on failure this level's entry is added to the
// errorInfo trail. Short commands touch no heap for their words.
#include "core/machine.h"

#include "core/async.h"
#include "core/core.h"
#include "core/eval.h"
#include "core/limits.h"
#include "core/nesting.h"
#include "core/value.h"

#include <cstring>
#include <string>

namespace {

constexpr int kInlineStack = 24;
constexpr int kInlineWords = 10;
constexpr int kInlineText = 256;
constexpr int kQuoteLimit = 150; // characters of a failing command quoted in errorInfo

// The values one run keeps on its stack, in fixed storage while they fit.
class ValueStack {
public:
    explicit ValueStack(uint32_t size) {
        if (size > kInlineStack) base_ = new Value *[size];
    }
    ~ValueStack() {
        if (base_ != inline_) delete[] base_;
    }
    ValueStack(const ValueStack &) = delete;
    ValueStack &operator=(const ValueStack &) = delete;
    Value **base() { return base_; }

private:
    Value *inline_[kInlineStack];
    Value **base_ = inline_;
};

inline Value **push(Value **top, Value *value) {
    QelHoldValue(value);
    *top = value;
    return top + 1;
}

inline Value **popTo(Value **top, Value **to) {
    while (top > to) QelReleaseValueHold(*--top);
    return top;
}

// The strings of a command's words, for commands and traces that take strings;
// one spare slot in front takes "unknown" when a name is not found.
class StringWords {
public:
    StringWords(int count, Value *const *words) {
        if (count + 2 > kInlineWords) storage_ = new const char *[count + 2];
        for (int i = 0; i < count; i++) storage_[i + 1] = QelValueText(words[i]);
        storage_[count + 1] = nullptr;
    }
    ~StringWords() {
        if (storage_ != inline_) delete[] storage_;
    }
    StringWords(const StringWords &) = delete;
    StringWords &operator=(const StringWords &) = delete;
    const char **words(bool unknown) {
        if (unknown) storage_[0] = "unknown";
        return storage_ + (unknown ? 0 : 1);
    }

private:
    const char *inline_[kInlineWords];
    const char **storage_ = inline_;
};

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

CommandRecord *findCommand(Interp *ip, const char *name) {
    Qel_HashEntry *entry = Qel_FindHashEntry(&ip->commands, name);
    return entry ? static_cast<CommandRecord *>(entry->value) : nullptr;
}

// The value of a variable or array element, or null with the error in ip. The
// store keeps text for now, so its text is taken as a new value.
Value *readVariable(Interp *ip, const char *name, const char *element) {
    const char *text = ip->variables.get(ip, name, element, QEL_VAR_REPORT_ERRORS);
    return text ? QelNewTextValue(text) : nullptr;
}

void setVolatileResult(Interp *ip, const char *text) {
    Qel_ResetResult(ip);
    Qel_SetResult(ip, const_cast<char *>(text), QEL_RESULT_VOLATILE);
}

// What a failed word leaves: the code, and where evaluation stands.
struct WordFailure {
    int code;
    int32_t stop;
};

// A word too long for the largest text or the limits: the limit's error, or the text's.
int refused(Interp *ip) {
    if (QelLimitReached(ip)) return QelLimitFailure(ip);
    Qel_ResetResult(ip);
    Qel_SetResult(ip, const_cast<char *>(qelStringTooLong), QEL_RESULT_STATIC);
    return QEL_ERROR;
}

// Joins the `count` values at `parts` (the pieces of the word starting at piece
// `first`) into a new value; null with the failure when it would grow too long.
Value *join(Interp *ip, const CompiledScript *cs, Value *const *parts, uint32_t count,
            uint32_t first, WordFailure *failure) {
    size_t total = 0;
    for (uint32_t i = 0; i < count; i++) {
        total += QelValueLength(parts[i]);
        if (total > QEL_MAX_TEXT) {
            failure->stop = static_cast<int32_t>(cs->pieces[first + i].stop);
            failure->code = refused(ip);
            return nullptr;
        }
    }
    if (qelLimitsActive && total >= kInlineText && !QelValueFitsSlow(total, 2 * total)) {
        failure->stop = static_cast<int32_t>(cs->pieces[first + count - 1].stop);
        failure->code = refused(ip);
        return nullptr;
    }
    char inlineText[kInlineText];
    char *text = total <= kInlineText ? inlineText : static_cast<char *>(QelAlloc(total));
    size_t at = 0;
    for (uint32_t i = 0; i < count; i++) {
        std::memcpy(text + at, QelValueText(parts[i]), QelValueLength(parts[i]));
        at += QelValueLength(parts[i]);
    }
    Value *value = QelNewValue(text, total);
    if (text != inlineText) QelFree(text);
    return value;
}

// After a failure in the code at `failedAt`, adds the errorInfo line of every array
// index (innermost first) whose code it was part of; a failed index makes the
// word fail with an error.
int failedIndexes(Interp *ip, const CompiledScript *cs, const Instruction *code,
                  uint32_t failedAt, int failure) {
    for (const Instruction *in = code + failedAt + 1; in->op != OpCode::Invoke; in++) {
        if (in->op != OpCode::Element || in->c > failedAt) continue;
        const char *name = cs->poolText(in->a);
        std::string info = "\n    (parsing index for array \"";
        info.append(name, strnlen(name, 100));
        info += "\")";
        Qel_AddErrorInfo(ip, info.c_str());
        failure = QEL_ERROR;
    }
    return failure;
}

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
    // An interpreter whose limit is reached runs nothing until the limit is set again.
    int code = Limited ? QelLimitCheckSlow(ip, false) : QEL_OK;
    int32_t stop = static_cast<int32_t>(range.end);
    const Command *failed = nullptr;
    const char *ellipsis = "";

    const ScriptCode *program = QelScriptCodeOf(cs, index);
    const Instruction *code0 = program->code.data();
    const Instruction *pc = code == QEL_OK ? code0 : &program->code.back();
    Value *const *literals = program->literals.data();
    const Command *commands = cs->commands.data();
    const Piece *pieces = cs->pieces.data();
    const char *pool = cs->pool.data();
    ValueStack stack(program->maxStack);
    Value **bottom = stack.base();
    Value **top = bottom;
    const Command *cmd = nullptr;
    WordFailure failure;

    for (;; pc++) {
        switch (pc->op) {
        case OpCode::Begin:
            cmd = &commands[pc->a];
            if (ip->stateFlags & QEL_INTERP_DELETED) {
                const char *message = "attempt to call eval in deleted interpreter";
                Qel_ResetResult(ip);
                Qel_SetResult(ip, const_cast<char *>(message), QEL_RESULT_STATIC);
                Qel_SetErrorCode(ip, "CORE", "IDELETE", message, nullptr);
                ip->nestingLevel--;
                return QEL_ERROR;
            }
            ip->stateFlags &= ~(QEL_ERROR_IN_PROGRESS | QEL_ERROR_CODE_SET);
            continue;
        case OpCode::Literal:
            top = push(top, literals[pc->a]);
            continue;
        case OpCode::Variable: {
            if (ip->skipEvaluation) {
                top = push(top, QelEmptyValue());
                continue;
            }
            Value *value = readVariable(ip, pool + pc->a, nullptr);
            if (!value) {
                failure = {QEL_ERROR, static_cast<int32_t>(pieces[pc->b].stop)};
                break;
            }
            top = push(top, value);
            continue;
        }
        case OpCode::Element: {
            if (ip->skipEvaluation) {
                top = popTo(top, top - 1);
                top = push(top, QelEmptyValue());
                continue;
            }
            Value *value = readVariable(ip, pool + pc->a, QelValueText(top[-1]));
            if (value) QelHoldValue(value); // the index may be what keeps it
            top = popTo(top, top - 1);
            if (!value) {
                failure = {QEL_ERROR, static_cast<int32_t>(pieces[pc->b].stop)};
                break;
            }
            *top++ = value;
            continue;
        }
        case OpCode::Nested: {
            int nested = QelRunScript(ip, cs, pc->a, base, flags | QEL_EVAL_BRACKET_TERM);
            if (nested != QEL_OK) {
                failure = {nested, static_cast<int32_t>(ip->lastTermination - base)};
                if (failure.stop >= 0 && cs->source[failure.stop] == ']') ++failure.stop;
                break;
            }
            top = push(top, QelGetResultValue(ip));
            QelClearResult(ip);
            continue;
        }
        case OpCode::Concat: {
            Value *joined = join(ip, cs, top - pc->a, pc->a, pc->b, &failure);
            if (!joined) break;
            top = popTo(top, top - pc->a);
            top = push(top, joined);
            continue;
        }
        case OpCode::Fail: {
            const Piece &piece = pieces[pc->a];
            setVolatileResult(ip, piece.kind == PieceKind::Error ? pool + piece.text
                                                                  : qelNestingMessage);
            failure = {QEL_ERROR, static_cast<int32_t>(piece.stop)};
            break;
        }
        case OpCode::Invoke: {
            int objc = static_cast<int>(pc->a);
            Value **objv = top - objc;
            if (ip->skipEvaluation) {
                top = popTo(top, objv);
                continue;
            }
            if (flags & QEL_EVAL_RECORD_BOUNDS) {
                ip->commandFirst = base + cmd->start;
                ip->commandLast = base + cmd->stop - 1;
            }
            CommandRecord *record;
            bool unknown = false;
            if (cmd->cachedRecord && cmd->cachedInterp == ip && cmd->cachedEpoch == ip->commandEpoch) {
                record = cmd->cachedRecord;
            } else {
                const char *name = QelValueText(objv[0]);
                record = findCommand(ip, name);
                if (record) {
                    // Only a literal name that found its own command is worth remembering.
                    if (cs->words[cmd->firstWord].literal >= 0) {
                        cmd->cachedRecord = record;
                        cmd->cachedInterp = ip;
                        cmd->cachedEpoch = ip->commandEpoch;
                    }
                } else {
                    record = findCommand(ip, "unknown");
                    if (!record) {
                        Qel_ResetResult(ip);
                        Qel_AppendResult(ip, "invalid command name \"", name, "\"", nullptr);
                    }
                    unknown = true;
                }
            }
            // A refusal left by a command that then evaluates must not let the script
            // it built without the refused text run.
            if (!record || (Limited && QelLimitCheckSlow(ip, true) != QEL_OK) ||
                (qelTextRefused && QelTextRefusal(ip, QEL_OK) != QEL_OK)) {
                top = popTo(top, objv);
                code = QEL_ERROR;
                stop = static_cast<int32_t>(cmd->stop);
                failed = cmd;
                break;
            }
            int result;
            if (record->valueProcedure && !unknown && !ip->commandTraces) {
                ip->commandCount++;
                QelClearResult(ip);
                result = record->valueProcedure(record->procedureData, ip, objc, objv);
            } else {
                StringWords strings(objc, objv);
                const char **argv = strings.words(unknown);
                int argc = objc + unknown;
                if (ip->commandTraces) callTraces(ip, cs, *cmd, record, argc, argv);
                ip->commandCount++;
                QelClearResult(ip);
                if (record->valueProcedure && !unknown) {
                    result = record->valueProcedure(record->procedureData, ip, objc, objv);
                } else {
                    result = record->procedure(record->procedureData, ip, argc, argv);
                }
            }
            if (qelAsyncPending) result = Qel_AsyncInvoke(ip, result);
            if (qelTextRefused) [[unlikely]] result = QelTextRefusal(ip, result);
            top = popTo(top, objv);
            if (result != QEL_OK) {
                code = result;
                stop = static_cast<int32_t>(cmd->stop);
                failed = cmd;
                break;
            }
            continue;
        }
        case OpCode::End:
            break;
        }
        break; // the end, a failed word (failure) or a failed command (code != QEL_OK)
    }
    if (pc->op != OpCode::End && pc->op != OpCode::Invoke) {
        // A word failed.
        code = failedIndexes(ip, cs, code0, static_cast<uint32_t>(pc - code0), failure.code);
        stop = failure.stop;
        failed = cmd;
        ellipsis = "...";
    }
    popTo(top, bottom);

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
