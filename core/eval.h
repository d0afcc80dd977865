// The evaluator's internal interface: running parsed scripts, substituting words,
// and the per-interpreter cache of parsed scripts. Procedures, expressions and the
// exported word parsers use it to run text they parsed once.
#pragma once

#include "core/interp.h"
#include "core/memory.h"
#include "core/script.h"
#include "core/core.h"
#include "core/value.h"

#include <string_view>

// Keeps a parsed script alive while it runs, even if the cache drops it meanwhile.
class ScriptHold {
public:
    explicit ScriptHold(CompiledScript *script) : script_(script) { script_->refCount++; }
    ~ScriptHold() {
        if (--script_->refCount == 0) QelFreeCompiledScript(script_);
    }
    ScriptHold(const ScriptHold &) = delete;
    ScriptHold &operator=(const ScriptHold &) = delete;
    CompiledScript *get() const { return script_; }

private:
    CompiledScript *script_;
};

// A script given as a value that a command runs, perhaps again and again (a loop
// body), while it holds the value: its parse is found by the value's identity on
// its first run and held, so later runs skip even that. Each run behaves exactly
// as Qel_Eval on the value's text.
class ScriptWord {
public:
    ScriptWord(Qel_Interp *interp, Value *text) : ip_(QelAsInterp(interp)), text_(text) {}
    ~ScriptWord() {
        if (script_ && --script_->refCount == 0) QelFreeCompiledScript(script_);
    }
    ScriptWord(const ScriptWord &) = delete;
    ScriptWord &operator=(const ScriptWord &) = delete;
    int eval();

private:
    Interp *ip_;
    Value *text_;
    CompiledScript *script_ = nullptr; // parsed without bracket termination
};

// Evaluates all the bytes of a script, as Qel_Eval does a C string.
int QelEvalText(Interp *interp, std::string_view script);

// Evaluates a script given as a value, as Qel_Eval on its text would.
int QelEvalValue(Qel_Interp *interp, Value *script);
// The same at global level, as Qel_GlobalEval.
int QelGlobalEvalValue(Qel_Interp *interp, Value *script);

// Evaluates the words of eval, uplevel and interp eval: one word as the script it
// is, several joined as concat joins them, all their bytes kept.
int QelEvalWords(Qel_Interp *interp, int count, Value *const *words);
// Evaluates the words joined as concat joins them, even a single one.
int QelEvalJoined(Qel_Interp *interp, int count, Value *const *words);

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

// Where a script being substituted lives: its parsed form and the caller's text,
// whose offsets match the parsed form's (lastTermination and stop positions point
// into the caller's text).
struct EvalContext {
    Interp *interp;
    CompiledScript *script;
    const char *base;
    int flags;
};

// Runs script number `index` of a parsed script with the full evaluation protocol
// (nesting limit, command lookup, traces, error trail). Returns the completion code.
int QelRunScript(Interp *interp, CompiledScript *script, uint32_t index, const char *base,
                 int flags);

// Runs work(data), which evaluates scripts of its own (an expression the host
// asks for), as one evaluation of the interpreter: those scripts are never the
// outermost, so a return, break or continue in them ends the work with that code,
// and the rules of the outermost evaluation then apply to the code the work ends
// with. The host so gets what evaluating a command doing the same work gives.
int QelRunAsEvaluation(Interp *interp, int (*work)(void *), void *data);

// Converts a code that escaped the outermost activation in an interpreter: a
// return becomes its requested code; break, continue and other codes become errors
// unless flags allow exceptions.
int QelTopLevelCode(Interp *interp, int code, int flags);

// Appends the substituted value of `word` at buffer->next (without a NUL). On
// failure returns the code and stores the source offset where evaluation stopped.
int QelSubstituteWord(const EvalContext &context, const Word &word, ParseBuffer *buffer,
                      int32_t *stop);

// Reads the variable of a Variable or Element piece (substituting the index
// first). Returns the variable's own value, the empty value while skipping
// evaluation, or null on failure.
Value *QelReadVariable(const EvalContext &context, const Piece &piece, int32_t *stop);

// Qel_ParseVar's reading as a value, all its bytes, of the reference at the start
// of text (a NUL in text is a byte of it): the variable's own value (hold it while
// using it), a new value "$" for a lone dollar sign, or null with the message in
// the interpreter.
Value *QelParseVarValue(Qel_Interp *interp, std::string_view text, const char **stopOut);
// Evaluates the bracketed script at the start of text (just after the "[") and
// appends its result to buffer; *stopOut goes past its "]". A NUL in text is a
// byte of the script.
int QelParseNestedCmd(Qel_Interp *interp, std::string_view text, int flags, const char **stopOut,
                      ParseBuffer *buffer);

// The parsed form of `text`, from the interpreter's cache.
CompiledScript *QelCachedScript(Interp *interp, std::string_view text, bool bracketTerminated);

// All the bytes of a value's text.
std::string_view QelValueView(Value *value);

// The parse of a value's text (without bracket termination), found by the value's
// identity: the cache holds the value, so no other text can take its address.
CompiledScript *QelCachedScriptValue(Interp *interp, Value *text);

// Drops the interpreter's cache; scripts still running stay alive until they end.
void QelFreeEvalCache(Interp *interp);

// The result's bytes and their count: all of a value result, NULs included; a
// result set as text up to its NUL.
const char *QelResultBytes(Interp *interp, size_t *length);

// Qel_AddErrorInfo of `length` bytes, NULs included.
void QelAddErrorInfoBytes(Interp *interp, const char *message, size_t length);

// Empties the result without touching the error flags.
void QelClearResult(Interp *interp);

// Leaves a copy of `text` as the result, resetting the error state.
void QelSetVolatileResult(Interp *interp, const char *text);

// The error of a word refused as too long: the limit's, if one was reached, else
// "string too long". Returns the code to fail with.
int QelWordRefused(Interp *interp);

// Makes room for `needed` more bytes in a parse buffer.
inline void QelReserve(ParseBuffer *buffer, int needed) {
    if (buffer->last - buffer->next <= needed) buffer->expand(buffer, needed);
}

// Makes room for `count` more bytes of text and a NUL; false (and nothing done) when
// the buffer's text would grow past QEL_MAX_TEXT.
inline bool QelRoomFor(ParseBuffer *buffer, size_t count) {
    if (count > QEL_MAX_TEXT - static_cast<size_t>(buffer->next - buffer->start)) return false;
    QelReserve(buffer, static_cast<int>(count));
    return true;
}
