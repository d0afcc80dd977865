// The evaluator: runs one script, from the machine's code (words are values on a
// stack) or, the first time a text runs, by substituting its words into a buffer.
// Either way a command is looked up (and remembered against the command-table
// epoch), traced, and called with its words as values, or as strings for a command
// that takes strings; on failure this level's entry is added to the errorInfo
// trail. Short commands touch no heap for their words.
#include "core/machine.h"

#include "core/async.h"
#include "core/builtins.h"
#include "core/completion.h"
#include "core/core.h"
#include "core/eval.h"
#include "core/globalguess.h"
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
    QelAddErrorInfoBytes(ip, entry.data(), entry.size()); // the command's NULs included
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

// The record of the variable `name` where names resolve now, when it is found
// without a lookup by name: the slot of the running frame with that name
// (*slotGuess is where the name was found last; the slot's name is checked every
// time, since the code may run in any frame), or at global level the global record
// remembered in *global (null: nothing is remembered for this name). Null otherwise.
inline VarHead *findRecord(Interp *ip, const char *name, uint32_t *slotGuess, GlobalGuess *global) {
    FrameSlots *slots = QelCurrentSlots(ip);
    if (!slots) return global ? QelGlobalRecord(ip, global, name) : nullptr;
    int index = static_cast<int>(*slotGuess);
    if (index >= slots->count || std::strcmp(slots->names[index], name) != 0) {
        index = QelFindLocal(slots, name);
        if (index < 0) return nullptr;
        *slotGuess = static_cast<uint32_t>(index);
    }
    return QelSlot(slots, index);
}

// The value of a scalar: straight from its record while that holds a plain
// defined scalar, else by name.
inline Value *readScalar(Interp *ip, const char *name, uint32_t *slotGuess, GlobalGuess *global) {
    VarHead *head = findRecord(ip, name, slotGuess, global);
    if (head && !(head->flags & QEL_SLOT_READ_SLOW)) return head->value;
    return readVariable(ip, name, nullptr);
}

// The global guess an instruction keeps, or null.
inline GlobalGuess *globalGuess(const ScriptCode *program, const Instruction *in) {
    return in->global == kNoGuess ? nullptr : &program->globals[in->global];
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
    for (const Instruction *in = code + failedAt + 1;
         in->op != OpCode::Invoke && in->op != OpCode::Call; in++) {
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

// Where one run of a script stands. While a body compiled in line runs, cs, base
// and flags are the body's, as they would be in a run of its own.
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

// The command `name` means now, remembered against the command-table epoch when
// the name is a literal; null when there is none.
CommandRecord *findCommand(Run &run, const Command &cmd, const char *name) {
    Interp *ip = run.ip;
    CommandRecord *record = QelFindCommand(ip, name);
    // Only a literal name that found its own command is worth remembering.
    if (record && run.cs->words[cmd.firstWord].literal >= 0) {
        cmd.cachedRecord = record;
        cmd.cachedInterp = ip;
        cmd.cachedEpoch = ip->commandEpoch;
    }
    return record;
}

// The built-in the command begun, whose name is a literal, means now, when it may
// run in line: null while anything that watches or limits commands (traces,
// limits, a refusal waiting to be reported) needs the generic call.
template <bool Limited>
[[gnu::always_inline]] inline CommandRecord *inlineRecord(Run &run, const Command &cmd) {
    Interp *ip = run.ip;
    if (Limited || ip->commandTraces || ip->skipEvaluation || qelLimitsActive || qelTextRefused) {
        return nullptr;
    }
    if (cmd.cachedRecord && cmd.cachedInterp == ip && cmd.cachedEpoch == ip->commandEpoch) {
        return cmd.cachedRecord;
    }
    std::string_view name = run.cs->literalText(run.cs->words[cmd.firstWord]);
    if (QelHoldsNul(name.data(), name.size())) return nullptr; // names no command
    return findCommand(run, cmd, name.data());
}

// True when the command begun may run in line as `form`.
template <bool Limited>
[[gnu::always_inline]] inline bool formApplies(Run &run, const Command &cmd, unsigned form) {
    CommandRecord *record = inlineRecord<Limited>(run, cmd);
    return record && record->inlineForm == form;
}

// What the generic call does as an in-line command starts.
inline void startInline(Run &run, const Command &cmd) {
    Interp *ip = run.ip;
    if (run.flags & QEL_EVAL_RECORD_BOUNDS) {
        ip->commandFirst = run.base + cmd.start;
        ip->commandLast = run.base + cmd.stop - 1;
    }
    ip->commandCount++;
    QelClearResult(ip);
}

// What follows every command's call: pending async handlers, a refusal to report,
// and on failure where the run stops.
inline int commandEnds(Run &run, const Command &cmd, int code) {
    Interp *ip = run.ip;
    if (qelAsyncPending) code = Qel_AsyncInvoke(ip, code);
    if (qelTextRefused) [[unlikely]] code = QelTextRefusal(ip, code);
    if (code != QEL_OK) {
        run.stop = static_cast<int32_t>(cmd.stop);
        run.failed = &cmd;
        run.ellipsis = "";
    }
    return code;
}

// An in-line command's result; dropped when nothing reads it, unless an async
// handler about to run could see it.
inline int commandResult(Run &run, const Command &cmd, Value *value, bool unused) {
    if (!unused || qelAsyncPending || qelTextRefused) QelSetResultValue(run.ip, value);
    return commandEnds(run, cmd, QEL_OK);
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
        record = holdsNul ? nullptr : findCommand(run, cmd, name);
        if (!record) {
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
    return commandEnds(run, cmd, code);
}

using LocalBuffer = QelLocalBuffer<200>;

template <bool Limited> int execute(Run &run, const ScriptCode *program, uint32_t index);

// True for a while or for loop of literal words whose name means the built-in:
// worth compiling even in a script run once, as its bodies run again and again.
template <bool Limited> bool worthCompiling(Run &run, const Command &cmd) {
    if (cmd.wordCount != 3 && cmd.wordCount != 5) return false;
    for (uint32_t w = 0; w < cmd.wordCount; w++) {
        if (run.cs->words[cmd.firstWord + w].literal < 0) return false;
    }
    CommandRecord *record = inlineRecord<Limited>(run, cmd);
    return record && record->inlineForm == (cmd.wordCount == 3 ? QEL_INLINE_WHILE : QEL_INLINE_FOR);
}

// Runs such a loop from code compiled for it alone, freed when it ends.
template <bool Limited> int runLoop(Run &run, uint32_t command) {
    ScriptCode *code = QelCompileLoop(run.ip, run.cs, command);
    int result = execute<Limited>(run, code, 0);
    QelFreeScriptCode(code);
    return result;
}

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
        if (worthCompiling<Limited>(run, cmd)) {
            int code = runLoop<Limited>(run, range.firstCommand + c);
            if (code != QEL_OK || run.deleted) return code;
            continue;
        }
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

// Runs bracketed script `index` of the parse the run stands in (the script's own or
// a body's), leaving its result in ip; `words` as Nested's c.
int runNested(Run &run, uint32_t index, uint32_t words) {
    Interp *ip = run.ip;
    CompiledScript *cs = run.cs;
    if (words) return runLiteralCommand(run, cs->code, index, words);
    // A body's parse gets code of its own for its bracketed scripts.
    if (!cs->code) cs->code = QelCompileCode(ip, cs);
    return QelRunScript(ip, cs, index, run.base, run.flags | QEL_EVAL_BRACKET_TERM);
}

// Where a bracketed script that failed leaves evaluation.
WordFailure nestedFailure(Run &run, int code) {
    WordFailure failure{code, static_cast<int32_t>(run.ip->lastTermination - run.base)};
    if (failure.stop >= 0 && run.cs->source[failure.stop] == ']') ++failure.stop;
    return failure;
}

// [expr {...}] evaluated in line, as its script's own run would: one activation,
// one command, the expression's value pushed without passing through the result.
// QEL_OK with the value held in *valueOut, or the code with the word's failure.
int exprWord(Run &run, uint32_t index, Value *text, Value **valueOut) {
    Interp *ip = run.ip;
    const ScriptRange &range = run.cs->scripts[index];
    const Command &cmd = run.cs->commands[range.firstCommand];
    QelClearResult(ip);
    if (!QelTakeNesting(ip)) {
        ip->lastTermination = run.base + range.start;
        return QEL_ERROR;
    }
    ip->nestingLevel++;
    if (!startCommand(run)) {
        run.deleted = false; // the bracketed run ends, not this one
        ip->nestingLevel--;
        QelGiveNesting();
        return QEL_ERROR;
    }
    startInline(run, cmd);
    Value *value = nullptr;
    int code = ip->expressions.evaluate(ip, text, &value);
    if (qelAsyncPending || qelTextRefused) [[unlikely]] {
        // What runs now sees the result the command left.
        if (value) {
            QelSetResultValue(ip, value);
            QelReleaseValueHold(value);
            value = nullptr;
        }
        Run inner = run;
        code = commandEnds(inner, cmd, code);
        if (code == QEL_OK) {
            value = QelGetResultValue(ip);
            QelHoldValue(value);
            QelClearResult(ip);
        }
    }
    ip->nestingLevel--;
    if (code == QEL_ERROR && !(ip->stateFlags & QEL_ERROR_LOGGED)) {
        addErrorTrail(ip, run.cs, cmd, static_cast<int32_t>(cmd.stop), "");
    }
    ip->stateFlags &= ~QEL_ERROR_LOGGED;
    ip->lastTermination = run.base + (code == QEL_OK ? range.end : cmd.stop);
    QelGiveNesting();
    if (code != QEL_OK && value) QelReleaseValueHold(value);
    *valueOut = code == QEL_OK ? value : nullptr;
    return code;
}

// set, incr and expr run in line: set of a value, incr of a plain variable (a local
// slot, a remembered global record, or found once by name), expr of one word;
// anything else takes the generic call.
// How set and incr name their variable.
constexpr int kNameFlags = QEL_VAR_SPLIT_NAME | QEL_VAR_REPORT_ERRORS;

template <bool Limited>
int callInline(Run &run, const Command &cmd, uint32_t form, Value *const *objv, uint32_t count,
               bool unused, uint32_t *slotGuess, GlobalGuess *global) {
    Interp *ip = run.ip;
    // A name holding a NUL is counted by the commands' general path.
    if ((form == QEL_INLINE_SET || form == QEL_INLINE_INCR) && count >= 2 && QelHoldsNul(objv[1])) {
        form = QEL_INLINE_NONE;
    }
    switch (form) {
    case QEL_INLINE_SET: {
        if (count != 3) break;
        const char *name = QelValueText(objv[1]);
        VarHead *head = findRecord(ip, name, slotGuess, global);
        startInline(run, cmd);
        if (head && !(head->flags & QEL_SLOT_WRITE_SLOW)) {
            QelAssignValue(&head->value, objv[2]);
            head->flags &= ~QEL_SLOT_UNDEFINED;
            return commandResult(run, cmd, head->value, unused);
        }
        // By name, with the full protocol: the command's own write.
        Value *stored = ip->variables.setValue(ip, name, nullptr, objv[2], kNameFlags);
        return stored ? commandResult(run, cmd, stored, unused) : commandEnds(run, cmd, QEL_ERROR);
    }
    case QEL_INLINE_INCR: {
        if (count != 2 && count != 3) break;
        const char *name = QelValueText(objv[1]);
        VarHead *head = findRecord(ip, name, slotGuess, global);
        if (head && (head->flags & (QEL_SLOT_READ_SLOW | QEL_SLOT_WRITE_SLOW))) head = nullptr;
        if (!head) head = ip->variables.findPlainScalar(ip, objv[1], kNameFlags);
        int number, increment = 1;
        if (!head || QelGetIntFromValue(nullptr, head->value, &number) != QEL_OK ||
            (count == 3 && QelGetIntFromValue(nullptr, objv[2], &increment) != QEL_OK)) {
            break; // the command reports what is wrong
        }
        startInline(run, cmd);
        // 32-bit signed addition that wraps, computed without signed overflow.
        int sum =
            static_cast<int>(static_cast<unsigned>(number) + static_cast<unsigned>(increment));
        QelAssignValue(&head->value, QelNewIntValue(sum));
        return commandResult(run, cmd, head->value, unused);
    }
    case QEL_INLINE_EXPR: {
        if (count != 2) break;
        startInline(run, cmd);
        Value *value;
        int code = ip->expressions.evaluate(ip, objv[1], &value);
        if (code != QEL_OK) return commandEnds(run, cmd, code);
        code = commandResult(run, cmd, value, unused);
        QelReleaseValueHold(value);
        return code;
    }
    default:
        break;
    }
    return invoke<Limited>(run, cmd, static_cast<int>(count), objv, nullptr);
}

// Tests a condition as Qel_ExprBoolean on its text. (Code tests conditions in line
// only where the expression subsystem gives the interpreter its entry.)
inline int testCondition(Interp *ip, Value *condition, int *holds) {
    return ip->expressions.evaluateBoolean(ip, condition, holds);
}

// One body running in line: what its own run would keep.
struct BodyFrame {
    uint32_t region;
    int startCount; // commands started before it
};

// What ends a body's run, as endRun does for a run of its own; run.stop and
// run.failed say where it stopped.
inline int finishBody(Run &run, int code, int startCount) {
    Interp *ip = run.ip;
    if (ip->commandCount == startCount && qelAsyncPending) code = Qel_AsyncInvoke(ip, code);
    --ip->nestingLevel;
    if (code == QEL_ERROR && !(ip->stateFlags & QEL_ERROR_LOGGED) && run.failed) {
        addErrorTrail(ip, run.cs, *run.failed, run.stop, run.ellipsis);
    }
    ip->stateFlags &= ~QEL_ERROR_LOGGED;
    ip->lastTermination = run.base + run.stop;
    QelGiveNesting();
    return code;
}

constexpr uint32_t kFails = UINT32_MAX;

// Where the command of a region goes on when its body ends with `code`, as the
// command itself would take it; kFails when the command ends with the code.
uint32_t afterBody(Interp *ip, const Region &region, int code, int *caught) {
    switch (region.kind) {
    case RegionKind::IfBody:
        return code == QEL_OK ? region.next : kFails;
    case RegionKind::WhileBody:
    case RegionKind::ForBody:
        if (code == QEL_OK) return region.next;
        if (code == QEL_CONTINUE) return region.onContinue;
        if (code == QEL_BREAK) return region.onBreak;
        if (code == QEL_ERROR) {
            QelAddBodyLine(ip, region.kind == RegionKind::ForBody ? "for" : "while");
        }
        return kFails;
    case RegionKind::ForStart:
        if (code == QEL_OK) return region.next;
        if (code == QEL_ERROR) Qel_AddErrorInfo(ip, "\n    (\"for\" initial command)");
        return kFails;
    case RegionKind::ForNext:
        // A break in the next script ends the loop; any other code, continue
        // included, is returned.
        if (code == QEL_OK) return region.next;
        if (code == QEL_BREAK) return region.onBreak;
        if (code == QEL_ERROR) Qel_AddErrorInfo(ip, "\n    (\"for\" loop-end command)");
        return kFails;
    case RegionKind::CatchBody:
        *caught = code;
        return region.next;
    }
    return kFails;
}

// The parse a run stands in, and how it was evaluated.
struct Context {
    CompiledScript *cs;
    const char *base;
    int flags;
};

// Makes the parse of `context` (0: the run's own) the one the run stands in, as a
// run of the body's own would have it.
void useContext(Run &run, const ScriptCode *program, uint32_t context, const Context &own) {
    if (context == 0) {
        run.cs = own.cs;
        run.base = own.base;
        run.flags = own.flags;
    } else {
        run.cs = program->contexts[context];
        run.base = run.cs->source.c_str();
        run.flags = 0;
    }
}

// The tables of a parse the machine reads as it runs.
struct Parse {
    const Command *commands;
    const Piece *pieces;
    const char *pool;
};

inline Parse parseOf(const CompiledScript *cs) {
    return Parse{cs->commands.data(), cs->pieces.data(), cs->pool.data()};
}

// Runs a script's code.
template <bool Limited>
int execute(Run &run, const ScriptCode *program, uint32_t index) {
    Interp *ip = run.ip;
    const Instruction *start = program->code;
    const Instruction *pc = start + program->entries[index];
    Value *const *literals = program->literals;
    const Context own{run.cs, run.base, run.flags};
    const int32_t ownStop = run.stop;
    Parse parse = parseOf(run.cs);
    ValueStack stack(program->maxStack);
    Value **bottom = stack.base();
    Value **top = bottom;
    const Command *cmd = nullptr;
    WordFailure failure;
    BodyFrame frames[QEL_INLINE_DEPTH];
    int depth = 0;         // bodies running in line
    int result = QEL_OK;   // the code a failure ends with
    int caught = QEL_OK;   // the code a catch's body ended with
    uint32_t region = 0;   // the region whose body ended with `result`
    uint32_t formAt = 0;   // the in-line command that ends with `result`

    for (;;) {
        const Instruction *in = pc++;
        switch (in->op) {
        case OpCode::Begin:
            cmd = &parse.commands[in->a];
            if (!startCommand(run)) [[unlikely]] {
                if (depth == 0) return QEL_ERROR;
                // The body's run ends at once, as a run of its own would.
                run.deleted = false;
                region = frames[--depth].region;
                --ip->nestingLevel;
                QelGiveNesting();
                useContext(run, program, program->regions[region].parent, own);
                parse = parseOf(run.cs);
                result = QEL_ERROR;
                goto bodyEnded;
            }
            continue;
        case OpCode::Literal:
            top = QelPushValue(top, literals[in->a]);
            continue;
        case OpCode::Variable: {
            if (ip->skipEvaluation) {
                top = QelPushValue(top, QelEmptyValue());
                continue;
            }
            Value *value = readScalar(ip, parse.pool + in->a, &in->c, globalGuess(program, in));
            if (!value) {
                failure = {QEL_ERROR, static_cast<int32_t>(parse.pieces[in->b].stop)};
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
            Value *value = ip->variables.getElement(ip, parse.pool + in->a, QelValueText(top[-1]),
                                                    QelValueLength(top[-1]), QEL_VAR_REPORT_ERRORS);
            if (value) QelHoldValue(value); // the index may be what keeps it
            top = QelPopValues(top, top - 1);
            if (!value) {
                failure = {QEL_ERROR, static_cast<int32_t>(parse.pieces[in->b].stop)};
                break;
            }
            *top++ = value;
            continue;
        }
        case OpCode::Nested: {
            int nested = runNested(run, in->a, in->c);
            if (nested != QEL_OK) {
                failure = nestedFailure(run, nested);
                break;
            }
            top = QelPushValue(top, QelGetResultValue(ip));
            QelClearResult(ip);
            continue;
        }
        case OpCode::ExprWord: {
            const Command &inner = run.cs->commands[run.cs->scripts[in->a].firstCommand];
            int nested;
            if (formApplies<Limited>(run, inner, QEL_INLINE_EXPR)) {
                Value *value;
                nested = exprWord(run, in->a, literals[in->b], &value);
                if (nested == QEL_OK) {
                    *top++ = value;
                    continue;
                }
            } else {
                nested = runNested(run, in->a, 0);
                if (nested == QEL_OK) {
                    top = QelPushValue(top, QelGetResultValue(ip));
                    QelClearResult(ip);
                    continue;
                }
            }
            failure = nestedFailure(run, nested);
            break;
        }
        case OpCode::Concat: {
            Value *joined = join(ip, run.cs, top - in->a, in->a, in->b, &failure);
            if (!joined) break;
            top = QelPopValues(top, top - in->a);
            top = QelPushValue(top, joined);
            continue;
        }
        case OpCode::Fail: {
            const Piece &piece = parse.pieces[in->a];
            QelSetVolatileResult(ip, piece.kind == PieceKind::Error ? parse.pool + piece.text
                                                                  : qelNestingMessage);
            failure = {QEL_ERROR, static_cast<int32_t>(piece.stop)};
            break;
        }
        case OpCode::Invoke:
        case OpCode::Call: {
            Value **objv = top - in->a;
            if (!ip->skipEvaluation) {
                int code;
                unsigned form = in->b & 0xff;
                if (in->op == OpCode::Call && formApplies<Limited>(run, *cmd, form)) {
                    code = callInline<Limited>(run, *cmd, form, objv, in->a,
                                               in->b & kResultUnused, &in->c,
                                               globalGuess(program, in));
                } else {
                    code = invoke<Limited>(run, *cmd, static_cast<int>(in->a), objv, nullptr);
                }
                if (code != QEL_OK) {
                    top = QelPopValues(top, bottom);
                    result = code;
                    goto failed;
                }
            }
            top = QelPopValues(top, objv);
            continue;
        }
        case OpCode::End:
            run.stop = ownStop;
            run.failed = nullptr;
            return QEL_OK;
        case OpCode::Form:
            if (!formApplies<Limited>(run, *cmd, in->a)) {
                pc = start + in->b;
                continue;
            }
            startInline(run, *cmd);
            continue;
        case OpCode::Jump:
            pc = start + in->a;
            continue;
        case OpCode::Test: {
            int holds;
            int code = testCondition(ip, literals[in->a], &holds);
            if (code != QEL_OK) {
                result = code;
                formAt = in->c;
                goto formEnded;
            }
            if (!holds) pc = start + in->b;
            continue;
        }
        case OpCode::Turn:
            if (QelLimitLoopTurn(ip) != QEL_OK) {
                result = QEL_ERROR;
                formAt = in->c;
                goto formEnded;
            }
            continue;
        case OpCode::Enter: {
            const Region &entered = program->regions[in->a];
            if (Limited || qelLimitsActive || ip->commandTraces || ip->nextEvalFlags) {
                // Watched or limited: the body runs as the command would run it.
                result = QelEvalValue(ip, literals[entered.body]);
                region = in->a;
                goto bodyEnded;
            }
            QelClearResult(ip);
            if (!QelTakeNesting(ip)) {
                const CompiledScript *body = program->contexts[entered.context];
                ip->lastTermination = body->source.c_str() + body->scripts[0].start;
                result = QEL_ERROR;
                region = in->a;
                goto bodyEnded;
            }
            ip->nestingLevel++;
            frames[depth++] = BodyFrame{in->a, ip->commandCount};
            useContext(run, program, entered.context, own);
            parse = parseOf(run.cs);
            continue;
        }
        case OpCode::Leave: {
            run.stop = static_cast<int32_t>(run.cs->scripts[0].end);
            run.failed = nullptr;
            region = frames[--depth].region;
            result = finishBody(run, QEL_OK, frames[depth].startCount);
            useContext(run, program, program->regions[region].parent, own);
                parse = parseOf(run.cs);
            caught = QEL_OK;
            if (result == QEL_OK) continue; // on to the instruction after
            goto bodyEnded;
        }
        case OpCode::Catch: {
            const char *name = in->a == kNoLiteral ? nullptr : QelValueText(literals[in->a]);
            if (QelCatchResult(ip, name, caught) != QEL_OK) {
                result = QEL_ERROR;
                formAt = in->c;
                goto formEnded;
            }
            continue;
        }
        case OpCode::Done:
            if (in->a) Qel_ResetResult(ip);
            if (qelAsyncPending || qelTextRefused) [[unlikely]] {
                result = QEL_OK;
                formAt = in->c;
                goto formEnded;
            }
            continue;
        case OpCode::Raise:
            result = static_cast<int>(in->a);
            formAt = in->c;
            goto formEnded;
        }
        // A word failed.
        top = QelPopValues(top, bottom);
        run.stop = failure.stop;
        run.failed = cmd;
        run.ellipsis = "...";
        result = failedIndexes(ip, run.cs, start, static_cast<uint32_t>(in - start), failure.code);

    failed:
        // The run of the innermost body (or the whole run) ends with `result`.
        if (depth == 0) return result;
        region = frames[--depth].region;
        result = finishBody(run, result, frames[depth].startCount);
        useContext(run, program, program->regions[region].parent, own);
                parse = parseOf(run.cs);

    bodyEnded:
        // The body of `region` ended with `result`: its command takes the code.
        {
            const Region &ended = program->regions[region];
            uint32_t target = afterBody(ip, ended, result, &caught);
            if (target != kFails) {
                pc = start + target;
                continue;
            }
            formAt = ended.form;
        }

    formEnded:
        // The in-line command at `formAt` ends with `result`, as a call would.
        cmd = &parse.commands[start[formAt - 1].a];
        result = commandEnds(run, *cmd, result);
        if (result == QEL_OK) {
            pc = start + start[start[formAt].b - 1].a; // past its generic code
            continue;
        }
        goto failed;
    }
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
        if (!cs->code && index == 0 && cs->ranOnce) cs->code = QelCompileCode(ip, cs);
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
