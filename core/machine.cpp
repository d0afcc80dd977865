// The evaluator: runs one script, from the machine's code (words are values on a
// stack) or, the first time a text runs, by substituting its words into a buffer.
// Either way a command is looked up (and remembered against the command-table
// epoch), traced, and called with its words as values, or as strings for a command
// that takes strings; on failure this level's entry is added to the errorInfo
// trail. Short commands touch no heap for their words.
#include "core/machine.h"

#include "core/async.h"
#include "core/core.h"
#include "core/eval.h"
#include "core/limits.h"
#include "core/nesting.h"
#include "core/value.h"
#include "core/words.h"

#include <cstring>
#include <string>

namespace {

constexpr int kInlineText = 256; // joined words shorter than this pass the limits unchecked
constexpr int kQuoteLimit = 150; // characters of a failing command quoted in errorInfo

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

// The value of a variable or array element (the variable's own), or null with the
// error in ip.
inline Value *readVariable(Interp *ip, const char *name, const char *element) {
    return ip->variables.getValue(ip, name, element, QEL_VAR_REPORT_ERRORS);
}

// The value of a scalar: straight from its local slot while that holds a plain
// defined scalar, else by name. *slotGuess is where the name was found last; the
// slot's name is checked every time, since the code may run in any frame.
inline Value *readScalar(Interp *ip, const char *name, uint32_t *slotGuess) {
    if (FrameSlots *slots = QelCurrentSlots(ip)) {
        int index = static_cast<int>(*slotGuess);
        if (index >= slots->count || std::strcmp(slots->names[index], name) != 0) {
            index = QelFindLocal(slots, name);
            if (index >= 0) *slotGuess = static_cast<uint32_t>(index);
        }
        if (index >= 0) {
            VarHead *head = QelSlot(slots, index);
            if (!(head->flags & QEL_SLOT_READ_SLOW)) return head->value;
        }
    }
    return readVariable(ip, name, nullptr);
}

// The error for a command name that names no command, quoting all its bytes.
[[gnu::noinline]] void invalidCommand(Interp *ip, const char *name, size_t length) {
    Qel_DString message;
    Qel_DStringInit(&message);
    Qel_DStringAppend(&message, "invalid command name \"", -1);
    Qel_DStringAppend(&message, name, static_cast<int>(length));
    Qel_DStringAppend(&message, "\"", 1);
    Qel_DStringResult(ip, &message);
}

// What a failed word leaves: the code, and where evaluation stands.
struct WordFailure {
    int code;
    int32_t stop;
};

// Joins the `count` values at `parts` (the pieces of the word starting at piece
// `first`) into a new value; null with the failure when it would grow too long.
Value *join(Interp *ip, const CompiledScript *cs, Value *const *parts, uint32_t count,
            uint32_t first, WordFailure *failure) {
    size_t total = 0;
    for (uint32_t i = 0; i < count; i++) {
        total += QelValueLength(parts[i]);
        if (total > QEL_MAX_TEXT) {
            failure->stop = static_cast<int32_t>(cs->pieces[first + i].stop);
            failure->code = QelWordRefused(ip);
            return nullptr;
        }
    }
    if (qelLimitsActive && total >= kInlineText && !QelValueFitsSlow(total, 2 * total)) {
        failure->stop = static_cast<int32_t>(cs->pieces[first + count - 1].stop);
        failure->code = QelWordRefused(ip);
        return nullptr;
    }
    // Assembled in a dynamic string whose storage the value then takes over, so the
    // bytes are copied once.
    Qel_DString joined;
    Qel_DStringInit(&joined);
    Qel_DStringSetLength(&joined, static_cast<int>(total));
    size_t at = 0;
    for (uint32_t i = 0; i < count; i++) {
        std::memcpy(joined.text + at, QelValueText(parts[i]), QelValueLength(parts[i]));
        at += QelValueLength(parts[i]);
    }
    return QelNewValueFromDString(&joined);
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

// Where one run of a script stands.
struct Run {
    Interp *ip;
    CompiledScript *cs;
    const char *base; // the caller's text, whose offsets match the parse's
    int flags;
    int32_t stop;            // source offset where evaluation stands
    const Command *failed;   // the command whose failure ends the run, or null
    const char *ellipsis;    // after the quoted command in its errorInfo entry
    bool deleted;            // the interpreter was deleted: the run ends at once
};

// The check at each command's start: a deleted interpreter runs nothing more.
bool startCommand(Run &run) {
    Interp *ip = run.ip;
    if (ip->stateFlags & QEL_INTERP_DELETED) [[unlikely]] {
        const char *message = "attempt to call eval in deleted interpreter";
        Qel_ResetResult(ip);
        Qel_SetResult(ip, const_cast<char *>(message), QEL_RESULT_STATIC);
        Qel_SetErrorCode(ip, "CORE", "IDELETE", message, nullptr);
        run.deleted = true;
        return false;
    }
    ip->stateFlags &= ~(QEL_ERROR_IN_PROGRESS | QEL_ERROR_CODE_SET);
    return true;
}

// Looks up, checks, traces and calls one command whose `count` words are given as
// values (objv) or as strings (argv, with a spare slot before the first, and their
// values so far in `values`); a value command gets values, any other command
// strings. Returns the command's code; on failure the run stops at the command's end.
template <bool Limited>
[[gnu::always_inline]] inline int invoke(Run &run, const Command &cmd, int count,
                                         Value *const *objv, const char **argv,
                                         WordValues *values = nullptr) {
    Interp *ip = run.ip;
    if (run.flags & QEL_EVAL_RECORD_BOUNDS) {
        ip->commandFirst = run.base + cmd.start;
        ip->commandLast = run.base + cmd.stop - 1;
    }
    CommandRecord *record;
    bool unknown = false;
    if (cmd.cachedRecord && cmd.cachedInterp == ip && cmd.cachedEpoch == ip->commandEpoch) {
        record = cmd.cachedRecord;
    } else {
        const char *name = argv ? argv[0] : QelValueText(objv[0]);
        size_t nameLength = argv ? values->length(0) : QelValueLength(objv[0]);
        // No command's name holds a NUL, and "unknown" would see the name cut short.
        bool holdsNul = std::strlen(name) != nameLength;
        record = holdsNul ? nullptr : QelFindCommand(ip, name);
        if (record) {
            // Only a literal name that found its own command is worth remembering.
            if (run.cs->words[cmd.firstWord].literal >= 0) {
                cmd.cachedRecord = record;
                cmd.cachedInterp = ip;
                cmd.cachedEpoch = ip->commandEpoch;
            }
        } else {
            record = holdsNul ? nullptr : QelFindCommand(ip, "unknown");
            if (!record) invalidCommand(ip, name, nameLength);
            unknown = true;
        }
    }
    int code;
    // A refusal left by a command that then evaluates must not let the script it
    // built without the refused text run.
    if (!record || (Limited && QelLimitCheckSlow(ip, true) != QEL_OK) ||
        (qelTextRefused && QelTextRefusal(ip, QEL_OK) != QEL_OK)) {
        code = QEL_ERROR;
    } else if (record->valueProcedure && !unknown && !ip->commandTraces && (objv || values)) {
        if (!objv) objv = values->values(count, argv);
        ip->commandCount++;
        QelClearResult(ip);
        code = record->valueProcedure(record->procedureData, ip, count, objv);
    } else {
        StringWords strings;
        if (!argv) argv = strings.texts(count, objv);
        int argc = count;
        if (unknown) {
            *--argv = "unknown";
            argc++;
        }
        if (ip->commandTraces) callTraces(ip, run.cs, cmd, record, argc, argv);
        ip->commandCount++;
        QelClearResult(ip);
        if (objv && record->valueProcedure && !unknown) {
            code = record->valueProcedure(record->procedureData, ip, count, objv);
        } else {
            code = record->procedure(record->procedureData, ip, argc, argv);
        }
    }
    if (qelAsyncPending) code = Qel_AsyncInvoke(ip, code);
    if (qelTextRefused) [[unlikely]] code = QelTextRefusal(ip, code);
    if (code != QEL_OK) {
        run.stop = static_cast<int32_t>(cmd.stop);
        run.failed = &cmd;
    }
    return code;
}

using LocalBuffer = QelLocalBuffer<200>;

// Runs a script by substituting each command's words into a buffer as the parse
// describes them: for a script run once, which is not worth compiling.
template <bool Limited>
int substituteAndRun(Run &run, uint32_t index) {
    Interp *ip = run.ip;
    CompiledScript *cs = run.cs;
    const ScriptRange &range = cs->scripts[index];
    EvalContext cx{ip, cs, run.base, run.flags};
    LocalBuffer words;
    StringWords args;
    WordValues values;
    const Word *allWords = cs->words.data();
    const char *pool = cs->pool.data();
    for (uint32_t c = 0; c < range.commandCount; c++) {
        const Command &cmd = cs->commands[range.firstCommand + c];
        if (!startCommand(run)) return QEL_ERROR;
        ParseBuffer *buffer = &words.buffer;
        buffer->next = buffer->start;
        int argc = static_cast<int>(cmd.wordCount);
        args.reserve(argc);
        values.reserve(argc);
        for (int w = 0; w < argc; w++) {
            const Word &word = allWords[cmd.firstWord + w];
            if (word.literal >= 0) {
                args.set(w, pool + word.literal);
                values.setLength(w, cs->literalText(word).size());
                continue;
            }
            const Piece &first = cs->pieces[word.firstPiece];
            if (word.pieceCount == 1 && first.kind == PieceKind::Variable && !ip->skipEvaluation) {
                Value *value = readVariable(ip, pool + first.text, nullptr);
                if (!value) {
                    values.release(w);
                    run.stop = static_cast<int32_t>(first.stop);
                    run.failed = &cmd;
                    run.ellipsis = "...";
                    return QEL_ERROR;
                }
                values.hold(w, value);
                args.set(w, QelValueText(value));
                continue;
            }
            const char *oldStart = buffer->start, *oldLast = buffer->last;
            args.set(w, buffer->next);
            auto wordStart = static_cast<size_t>(buffer->next - buffer->start);
            int code = QelSubstituteWord(cx, word, buffer, &run.stop);
            if (code != QEL_OK) {
                values.release(w);
                run.failed = &cmd;
                run.ellipsis = "...";
                return code;
            }
            values.setLength(w, static_cast<size_t>(buffer->next - buffer->start) - wordStart);
            if (buffer->next == buffer->last) buffer->expand(buffer, 1);
            *buffer->next++ = '\0';
            if (buffer->start != oldStart) args.relocate(w + 1, oldStart, oldLast, buffer->start);
        }
        const char **argv = args.finish(argc);
        int code = ip->skipEvaluation ? QEL_OK : invoke<Limited>(run, cmd, argc, nullptr, argv, &values);
        values.release(argc);
        if (code != QEL_OK) return code;
    }
    return QEL_OK;
}

int runLiteralCommand(Run &outer, const ScriptCode *code, uint32_t index, uint32_t count);

// Runs a script's code.
template <bool Limited>
int execute(Run &run, const ScriptCode *code, uint32_t index) {
    Interp *ip = run.ip;
    CompiledScript *cs = run.cs;
    const Instruction *start = code->code;
    const Instruction *pc = start + code->entries[index];
    Value *const *literals = code->literals;
    const Command *commands = cs->commands.data();
    const Piece *pieces = cs->pieces.data();
    const char *pool = cs->pool.data();
    ValueStack stack(code->maxStack);
    Value **bottom = stack.base();
    Value **top = bottom;
    const Command *cmd = nullptr;
    WordFailure failure;

    for (;; pc++) {
        switch (pc->op) {
        case OpCode::Begin:
            cmd = &commands[pc->a];
            if (!startCommand(run)) return QEL_ERROR;
            continue;
        case OpCode::Literal:
            top = QelPushValue(top, literals[pc->a]);
            continue;
        case OpCode::Variable: {
            if (ip->skipEvaluation) {
                top = QelPushValue(top, QelEmptyValue());
                continue;
            }
            Value *value = readScalar(ip, pool + pc->a, &pc->c);
            if (!value) {
                failure = {QEL_ERROR, static_cast<int32_t>(pieces[pc->b].stop)};
                break;
            }
            top = QelPushValue(top, value);
            continue;
        }
        case OpCode::Element: {
            if (ip->skipEvaluation) {
                top = QelPopValues(top, top - 1);
                top = QelPushValue(top, QelEmptyValue());
                continue;
            }
            Value *value = ip->variables.getElement(ip, pool + pc->a, QelValueText(top[-1]),
                                                    QelValueLength(top[-1]), QEL_VAR_REPORT_ERRORS);
            if (value) QelHoldValue(value); // the index may be what keeps it
            top = QelPopValues(top, top - 1);
            if (!value) {
                failure = {QEL_ERROR, static_cast<int32_t>(pieces[pc->b].stop)};
                break;
            }
            *top++ = value;
            continue;
        }
        case OpCode::Nested: {
            int nested = pc->c ? runLiteralCommand(run, code, pc->a, pc->c)
                               : QelRunScript(ip, cs, pc->a, run.base,
                                              run.flags | QEL_EVAL_BRACKET_TERM);
            if (nested != QEL_OK) {
                failure = {nested, static_cast<int32_t>(ip->lastTermination - run.base)};
                if (failure.stop >= 0 && cs->source[failure.stop] == ']') ++failure.stop;
                break;
            }
            top = QelPushValue(top, QelGetResultValue(ip));
            QelClearResult(ip);
            continue;
        }
        case OpCode::Concat: {
            Value *joined = join(ip, cs, top - pc->a, pc->a, pc->b, &failure);
            if (!joined) break;
            top = QelPopValues(top, top - pc->a);
            top = QelPushValue(top, joined);
            continue;
        }
        case OpCode::Fail: {
            const Piece &piece = pieces[pc->a];
            QelSetVolatileResult(ip, piece.kind == PieceKind::Error ? pool + piece.text
                                                                  : qelNestingMessage);
            failure = {QEL_ERROR, static_cast<int32_t>(piece.stop)};
            break;
        }
        case OpCode::Invoke: {
            Value **objv = top - pc->a;
            if (!ip->skipEvaluation) {
                int result = invoke<Limited>(run, *cmd, static_cast<int>(pc->a), objv, nullptr);
                if (result != QEL_OK) {
                    QelPopValues(top, bottom);
                    return result;
                }
            }
            top = QelPopValues(top, objv);
            continue;
        }
        case OpCode::End:
            return QEL_OK;
        }
        break; // a word failed
    }
    QelPopValues(top, bottom);
    run.stop = failure.stop;
    run.failed = cmd;
    run.ellipsis = "...";
    return failedIndexes(ip, cs, start, static_cast<uint32_t>(pc - start), failure.code);
}

// What ends every run of a script: pending async handlers, the outermost run's
// checks, this level's errorInfo entry and where evaluation stopped.
template <bool Limited>
int endRun(Run &run, int code, int startCount) {
    Interp *ip = run.ip;
    if (ip->commandCount == startCount && qelAsyncPending) code = Qel_AsyncInvoke(ip, code);
    if (--ip->nestingLevel == 0) {
        code = QelTopLevelCode(ip, code, run.flags);
        // A limit set while this run went on may have been reached below it.
        if (!Limited) code = QelLimitAfterScript(ip, code);
    }
    if (Limited) code = QelLimitAfterScriptSlow(ip, code);
    if (code == QEL_ERROR && !(ip->stateFlags & QEL_ERROR_LOGGED) && run.failed) {
        addErrorTrail(ip, run.cs, *run.failed, run.stop, run.ellipsis);
    }
    ip->stateFlags &= ~QEL_ERROR_LOGGED;
    ip->lastTermination = run.base + run.stop;
    return code;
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
    Run run{ip, cs, base, flags, static_cast<int32_t>(range.end), nullptr, "", false};
    // An interpreter whose limit is reached runs nothing until the limit is set again.
    int code = Limited ? QelLimitCheckSlow(ip, false) : QEL_OK;
    if (code == QEL_OK && range.commandCount != 0) {
        // A whole text that runs again is compiled; its nested scripts go with it.
        if (!cs->code && index == 0 && cs->ranOnce) cs->code = QelCompileCode(cs);
        if (cs->code) {
            code = execute<Limited>(run, cs->code, index);
        } else {
            if (index == 0) cs->ranOnce = true;
            code = substituteAndRun<Limited>(run, index);
        }
        if (run.deleted) {
            ip->nestingLevel--;
            return QEL_ERROR;
        }
    }

    return endRun<Limited>(run, code, startCount);
}

// A bracketed script of one command of literal words (such as [expr {$n - 1}])
// runs as its code would, without walking the code or a stack of its own: its
// words are the literals that code pushes.
int runLiteralCommand(Run &outer, const ScriptCode *code, uint32_t index, uint32_t count) {
    Interp *ip = outer.ip;
    CompiledScript *cs = outer.cs;
    int flags = outer.flags | QEL_EVAL_BRACKET_TERM;
    if (ip->skipEvaluation || qelLimitsActive) {
        return QelRunScript(ip, cs, index, outer.base, flags);
    }
    QelClearResult(ip);
    const ScriptRange &range = cs->scripts[index];
    NestingGuard nesting(ip);
    if (!nesting.allowed()) {
        ip->lastTermination = outer.base + range.start;
        return QEL_ERROR;
    }
    ip->nestingLevel++;
    int startCount = ip->commandCount;
    Run run{ip, cs, outer.base, flags, static_cast<int32_t>(range.end), nullptr, "", false};
    if (!startCommand(run)) {
        ip->nestingLevel--;
        return QEL_ERROR;
    }
    const Instruction *entry = code->code + code->entries[index];
    Value *const *words = code->literals + entry[1].a;
    for (uint32_t i = 0; i < count; i++) QelHoldValue(words[i]);
    const Command &cmd = cs->commands[entry->a];
    int result = invoke<false>(run, cmd, static_cast<int>(count), words, nullptr);
    for (uint32_t i = 0; i < count; i++) QelReleaseValueHold(words[i]);
    return endRun<false>(run, result, startCount);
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
