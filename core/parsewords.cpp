// The exported word parsers. Each parses one construct of the caller's text, then
// substitutes it into the caller's parse buffer with the evaluator's own machinery,
// so they behave exactly like the words of a script.
#include "core/eval.h"
#include "core/core.h"
#include "core/limits.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Compiles a fragment of the caller's text, then substitutes its words into the caller's
// ParseBuffer or reads the variable it names. The nested command case needs no fragment: it
// evaluates the text directly and copies the interpreter's result into the buffer. Offsets in the
// fragment are turned back into pointers into the caller's text for stopOut. The buffer's storage
// may move whenever it grows, so positions in it are kept as offsets until the work is done. A
// fragment belongs to the call that compiled it and is freed by FragmentDeleter on return, after
// errors too.
struct FragmentDeleter {
    void operator()(CompiledScript *script) const { QelFreeCompiledScript(script); }
};
using Fragment = std::unique_ptr<CompiledScript, FragmentDeleter>;

// Substitutes the single word of a quoted or braced fragment, storing a NUL after it
// without advancing next.
int substituteSpan(Qel_Interp *interp, const char *text, FragmentKind kind, int terminator,
                   int flags, const char **stopOut, ParseBuffer *buffer) {
    Interp *ip = QelAsInterp(interp);
    Fragment fragment(QelCompileFragment(text, kind, terminator, false, 0));
    EvalContext cx{ip, fragment.get(), text, flags};
    // Starts just past the construct, which is the right answer on success; a failing substitution
    // can replace it with the offset where it stopped.
    int32_t stop = static_cast<int32_t>(fragment->fragmentEnd);
    int code = QelSubstituteWord(cx, fragment->words[fragment->fragmentCommand().firstWord], buffer,
                                 &stop);
    if (code == QEL_OK) {
        // The substitution may have filled the buffer exactly, so room for the NUL is made first.
        if (buffer->next == buffer->last) buffer->expand(buffer, 1);
        *buffer->next = '\0';
    }
    *stopOut = text + stop;
    return code;
}

}  // namespace

// Doubles the storage, or grows it by `needed` when that is more. Sizes are counted
// in size_t: a buffer near the largest text must not overflow on its way there, and
// doubling stops at the largest text.
void QelExpandParseValue(ParseBuffer *buffer, int needed) {
    // last points at the final byte of the storage, not past it, hence the + 1.
    size_t size = static_cast<size_t>(buffer->last - buffer->start) + 1;
    size_t doubled = std::min(2 * size, std::max(size, QEL_MAX_TEXT + 1));
    // With 200 bytes of storage, needing 1 more gives 400, while needing 500 more gives 700.
    size_t newSize = std::max(size + static_cast<size_t>(needed), doubled);
    auto *storage = static_cast<char *>(QelAlloc(newSize));
    ptrdiff_t used = buffer->next - buffer->start;
    std::memcpy(storage, buffer->start, used);
    // A null expandData means the storage is the caller's own, often an array on the stack, and
    // must not be freed here.
    if (buffer->expandData) QelFree(buffer->start);
    buffer->start = storage;
    buffer->next = storage + used;
    buffer->last = storage + newSize - 1;
    // Marks the storage as allocated, so the next growth, or the buffer's owner when finished,
    // knows to free it.
    buffer->expandData = reinterpret_cast<void *>(1);
}

int QelParseWords(Qel_Interp *interp, const char *text, int flags, int maxWords,
                  const char **stopOut, int *countOut, const char **argv, ParseBuffer *buffer) {
    Interp *ip = QelAsInterp(interp);
    Fragment fragment(QelCompileFragment(text, FragmentKind::Words, 0,
                                         flags & QEL_EVAL_BRACKET_TERM, maxWords));
    const Command &cmd = fragment->fragmentCommand();
    EvalContext cx{ip, fragment.get(), text, flags};
    ptrdiff_t offsets[64];
    std::unique_ptr<ptrdiff_t[]> heapOffsets;
    ptrdiff_t *starts = offsets;
    if (cmd.wordCount > 64) {
        heapOffsets.reset(new ptrdiff_t[cmd.wordCount]);
        starts = heapOffsets.get();
    }
    for (uint32_t w = 0; w < cmd.wordCount; w++) {
        // Kept as an offset because substituting this or a later word may move the storage.
        starts[w] = buffer->next - buffer->start;
        int32_t stop = 0;
        int code = QelSubstituteWord(cx, fragment->words[cmd.firstWord + w], buffer, &stop);
        if (code != QEL_OK) {
            // When bracket termination was asked for and the failure stands at the end of the
            // text, stopOut keeps whatever the caller had in it.
            if (fragment->source[stop] != '\0' || !(flags & QEL_EVAL_BRACKET_TERM)) {
                *stopOut = text + stop;
            }
            return code;
        }
        // Here next does move past the NUL, so words lie back to back: in an empty buffer "ab" and
        // "c" start at offsets 0 and 3.
        if (buffer->next == buffer->last) buffer->expand(buffer, 1);
        *buffer->next++ = '\0';
    }
    // Pointers are made only now that the buffer can no longer move; after a failed word, argv and
    // countOut are left untouched.
    for (uint32_t w = 0; w < cmd.wordCount; w++) argv[w] = buffer->start + starts[w];
    *countOut = static_cast<int>(cmd.wordCount);
    *stopOut = text + fragment->fragmentEnd;
    return QEL_OK;
}

int QelParseQuotes(Qel_Interp *interp, const char *text, int terminator, int flags,
                   const char **stopOut, ParseBuffer *buffer) {
    return substituteSpan(interp, text, FragmentKind::Quoted, terminator, flags, stopOut, buffer);
}

int QelParseBraces(Qel_Interp *interp, const char *text, const char **stopOut,
                   ParseBuffer *buffer) {
    return substituteSpan(interp, text, FragmentKind::Braced, 0, 0, stopOut, buffer);
}

int QelParseNestedCmd(Qel_Interp *interp, std::string_view text, int flags, const char **stopOut,
                      ParseBuffer *buffer) {
    Interp *ip = QelAsInterp(interp);
    // QelEvalText takes no flags argument, so they are handed over through the interpreter just
    // before the call. The added flag makes the evaluation end at the closing bracket.
    ip->nextEvalFlags = flags | QEL_EVAL_BRACKET_TERM;
    int code = QelEvalText(ip, text);
    const char *end = ip->lastTermination;
    if (code != QEL_OK) {
        *stopOut = *end == ']' ? end + 1 : end;
        return code;
    }
    *stopOut = end + 1;
    size_t length;
    const char *result = QelResultBytes(ip, &length);
    // The limit is consulted only when the result and its NUL may not fit the space left, since
    // only then does the buffer have to grow.
    if (buffer->last - buffer->next <= static_cast<ptrdiff_t>(length) + 1) {
        size_t total = static_cast<size_t>(buffer->next - buffer->start) + length + 1;
        if (!QelValueFits(total, 2 * total)) return QelLimitFailure(ip);
    }
    if (!QelRoomFor(buffer, length + 1)) {
        Qel_SetResult(ip, const_cast<char *>(qelStringTooLong), QEL_RESULT_STATIC);
        return QEL_ERROR;
    }
    // Copies the result's NUL too but advances next by length alone, so text added later
    // overwrites that NUL. The copy must come before QelClearResult lets the result go.
    std::memcpy(buffer->next, result, length + 1);
    buffer->next += length;
    QelClearResult(ip);
    return QEL_OK;
}

namespace {

// Reads the variable reference at text; *lone is set for a lone dollar sign, which
// reads nothing.
Value *readReference(Qel_Interp *interp, std::string_view bytes, const char **stopOut,
                     bool *lone) {
    const char *text = bytes.data();
    Interp *ip = QelAsInterp(interp);
    Fragment fragment(QelCompileFragment(bytes, FragmentKind::Variable, 0, false, 0));
    const Word &word = fragment->words[fragment->fragmentCommand().firstWord];
    const char *ignored;
    if (!stopOut) stopOut = &ignored;
    *stopOut = text + fragment->fragmentEnd;
    *lone = word.literal >= 0;
    // Null is also the failure value, so callers must test lone before they look at the pointer.
    if (*lone) return nullptr;
    const Piece &piece = fragment->pieces[word.firstPiece];
    EvalContext cx{ip, fragment.get(), text, 0};
    int32_t stop = static_cast<int32_t>(fragment->fragmentEnd);
    if (piece.kind == PieceKind::Variable || piece.kind == PieceKind::Element) {
        Value *value = QelReadVariable(cx, piece, &stop);
        if (!value) *stopOut = text + stop;
        return value;
    }
    // A malformed reference: substituting it leaves the parse error's message.
    char storage[16];
    // Only the error matters here, so the substituted text goes to a small scratch buffer, which
    // is freed below if it outgrew the stack array.
    ParseBuffer scratch{storage, storage, storage + sizeof storage - 1, QelExpandParseValue,
                        nullptr};
    QelSubstituteWord(cx, word, &scratch, &stop);
    if (scratch.expandData) QelFree(scratch.start);
    *stopOut = text + stop;
    return nullptr;
}

}  // namespace

Value *QelParseVarValue(Qel_Interp *interp, std::string_view text, const char **stopOut) {
    bool lone;
    Value *value = readReference(interp, text, stopOut, &lone);
    // A lone dollar sign stands for itself, which leaves null to mean an error.
    return lone ? QelNewValue("$", 1) : value;
}

const char *Qel_ParseVar(Qel_Interp *interp, const char *text, const char **stopOut) {
    bool lone;
    Value *value = readReference(interp, text, stopOut, &lone);
    if (lone) return "$";
    return value ? QelValueText(value) : nullptr;
}
