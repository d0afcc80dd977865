// Parsed scripts. A script's text is parsed once into commands, words and pieces of
// words (literal text, variable references, nested scripts, parse errors), which is
// run as often as the text is evaluated.
// Parsing has no side effects, so the same text always yields the same form, and
// everything the parse learned (where words start, which words are pure literals,
// the line of each command) is kept. The machine compiles it into code once it
// runs again (core/machine.h).
#pragma once

#include "core/memory.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Parsed scripts live in the library allocator: they count as their interpreter's memory.
using ScriptText = std::basic_string<char, std::char_traits<char>, QelAllocator<char>>;
template <typename T> using ScriptArray = std::vector<T, QelAllocator<T>>;

enum class PieceKind : uint8_t {
    Text,       // literal bytes (NULs among them), NUL-terminated in the pool
    Variable,   // $name: name in the pool
    Element,    // $name(index): name in the pool, index is a word
    Script,     // [script]: a nested script
    Error,      // a parse error: message in the pool
    DepthLimit, // brackets or indices nested deeper than the parser follows
};

struct Piece {
    PieceKind kind;
    uint32_t text;   // pool offset of the literal, name or message
    uint32_t length; // bytes of a literal
    uint32_t index;  // Element: word of the index; Script: nested script
    uint32_t stop;   // source offset where evaluation stands after this piece fails
};

struct Word {
    uint32_t firstPiece;
    uint32_t pieceCount;
    int32_t literal; // pool offset when the word is one literal, else -1
};

struct Interp;
struct CommandRecord;
struct ScriptCode;

struct Command {
    uint32_t firstWord;
    uint32_t wordCount;
    uint32_t start; // source offset of the command's first character
    uint32_t stop;  // source offset of the character that ended it
    int line;       // line of start within the script it belongs to, from 1
    // The command a literal name found last time, valid while the interpreter's
    // command table has not changed since.
    mutable CommandRecord *cachedRecord = nullptr;
    mutable Interp *cachedInterp = nullptr;
    mutable uint32_t cachedEpoch = 0;
};

struct ScriptRange {
    uint32_t firstCommand;
    uint32_t commandCount;
    uint32_t start; // source offset of the script's first character
    uint32_t end;   // source offset of its terminator (the text's end or "]")
};

struct CompiledScript {
    ScriptText source;                // the text, as evaluated
    ScriptText pool;                  // literals, names and messages
    ScriptArray<Piece> pieces;
    ScriptArray<Word> words;
    ScriptArray<Command> commands;
    ScriptArray<ScriptRange> scripts; // scripts[0] is the whole text
    int refCount = 0;                 // evaluations running it, plus the cache's hold
    bool bracketTerminated = false;   // parsed to end at an unmatched "]"
    uint32_t fragmentEnd = 0;         // fragments: source offset just after the construct
    // The machine's code for its scripts, made when the whole text runs again.
    mutable ScriptCode *code = nullptr;
    mutable bool ranOnce = false;

    CompiledScript() = default;
    CompiledScript(const CompiledScript &) = delete;
    CompiledScript &operator=(const CompiledScript &) = delete;
    ~CompiledScript();

    const char *poolText(uint32_t offset) const { return pool.data() + offset; }
    // The bytes of a word that is one literal (word.literal >= 0); they may hold NULs.
    std::string_view literalText(const Word &word) const {
        return {poolText(static_cast<uint32_t>(word.literal)),
                word.pieceCount ? pieces[word.firstPiece].length : 0};
    }
    static void *operator new(size_t size) { return QelAlloc(size); }
    static void operator delete(void *block) { QelFree(block); }
    // The one command of a fragment (nested scripts' commands may come before it).
    const Command &fragmentCommand() const { return commands[scripts[0].firstCommand]; }
};

// Nested brackets and array indices deeper than this stop the parse with the
// evaluator's nesting error, so no input can exhaust the machine stack.
constexpr int QEL_MAX_PARSE_DEPTH = 1000;

// What a fragment parse produces for the exported word parsers.
enum class FragmentKind { Script, Words, Quoted, Braced, Variable };

// Parses all of `text` as a whole script; a NUL byte in it is an ordinary character.
CompiledScript *QelCompileScript(std::string_view text, bool bracketTerminated);

// Parses one construct at the start of `text` into scripts[0] / words[0] / pieces:
// Words parses up to maxWords words of one command; Quoted up to `terminator`;
// Braced after an open brace; Variable at a "$". fragmentEnd is set to the offset
// after the construct (for Words, the character that stopped the parse).
CompiledScript *QelCompileFragment(std::string_view text, FragmentKind kind, int terminator,
                                   bool bracketTerminated, int maxWords);

void QelFreeCompiledScript(CompiledScript *script);
