// The machine: a parsed script that runs a second time is compiled into code for a
// stack of values, and the evaluator runs that code from then on (a script run
// once is worth no compiling: its words are substituted as they are parsed). Words come onto the
// stack as values (literals made once and held by the code, variables' values
// shared), and a command takes its words from the top of the stack.
#pragma once

#include "core/script.h"

#include <cstdint>

struct Value;
struct GlobalGuess;

constexpr uint32_t kNoGuess = UINT32_MAX;

enum class OpCode : uint8_t {
    Begin,    // a command starts: a = its index in the parse's commands
    Literal,  // push literals[a]
    Variable, // push the value of the variable named at pool offset a; b = its piece,
              // c = the local slot the name was last found in
    Element,  // pop an index, push that element of the array named at pool offset a;
              // b = its piece, c = the first instruction of the index's code
    Nested,   // run script a of the parse and push its result; b = its piece, c = the
              // word count when that script is one command of literal words, else 0
    Concat,   // pop a values, push them joined; b = the word's first piece
    Fail,     // a parse error or nesting too deep: a = the piece
    Invoke,   // run the command whose a words are on top: b = its index in the commands
    End,      // the script is done

    // Built-ins compiled into the caller's code. Each checks first that its name
    // still means a command of its form; if not, the command's words are pushed
    // and invoked as for any command. "c = the command" is the index of its Form:
    // its Begin comes just before, and the jump past its generic code just before
    // the instruction Form.b names.
    Form,     // the command begun runs in line if its name means form a, else go to b
    Call,     // as Invoke, but the a words on top run in line when the name means form
              // b & 0xff; b & kResultUnused: nothing reads the result; c = a slot guess
    ExprWord, // script a of the parse is `expr` of literals[b]: push its value when the
              // name still means expr, else run the script as Nested; c = its piece
    Jump,     // go to instruction a
    Test,     // test the condition literals[a]; go to b when it fails; c = the command
    Turn,     // a loop turn starts (counted against limits); c = the command
    Enter,    // a body of regions[a] starts, in its own context
    Leave,    // the body of regions[a] ends; the context of its command is back
    Catch,    // the caught code becomes the result, first stored in the variable named
              // by literals[a] unless a is kNoLiteral; c = the command
    Done,     // an in-line command ends; a = 1: its result is reset; c = the command
    Raise,    // the in-line command ends with code a (break, continue); c = the command
};

constexpr uint32_t kResultUnused = 0x100;
constexpr uint32_t kNoLiteral = UINT32_MAX;

struct Instruction {
    OpCode op;
    uint32_t a;
    uint32_t b;
    mutable uint32_t c; // Variable, Call: a guess, checked at each use
    // Variable, and Call of set or incr naming a plain variable literally: the
    // guess of the code's globals used at global level; else kNoGuess
    uint32_t global = kNoGuess;
};

// What an in-line body belongs to, and so what its completion codes do.
enum class RegionKind : uint8_t { IfBody, WhileBody, ForBody, ForStart, ForNext, CatchBody };

// A body compiled in line: the parse it comes from (a context), the command whose
// body it is, and where each completion code goes.
struct Region {
    RegionKind kind;
    uint32_t context;    // the body's own parse
    uint32_t parent;     // the context of the command it belongs to
    uint32_t form;       // that command's Form instruction
    uint32_t body;       // literals[body] is the body's text
    uint32_t next;       // where the command goes on after the body ends normally
    uint32_t onContinue; // loops: where continue goes
    uint32_t onBreak;    // loops: where break goes
};

// Bodies nest in line at most this deep; deeper ones run as scripts of their own.
constexpr int QEL_INLINE_DEPTH = 8;

// The code of every script of one parsed script, in one block: each script's code
// starts at entries[script] and ends with End. Bodies compiled in line come from
// parses of their own (contexts 1..), which the code holds; context 0 is the script's own.
struct ScriptCode {
    uint32_t literalCount;
    uint32_t maxStack; // the most values any script's code keeps on the stack
    uint32_t contextCount;
    Value **literals; // each held by the code
    GlobalGuess *globals; // the global record each variable-naming instruction found
    Instruction *code;
    uint32_t *entries;
    CompiledScript **contexts; // contexts[0] is null
    Region *regions;
};

// Compiles every script of a parsed script; the code stays with it. Commands whose
// names mean a form of built-in in the interpreter now are compiled in line.
ScriptCode *QelCompileCode(Interp *interp, const CompiledScript *script);

// Compiles one command of literal words (a while or for loop) alone, as script 0
// of the code: a script run once still runs its loops in line.
ScriptCode *QelCompileLoop(Interp *interp, const CompiledScript *script, uint32_t command);

// Lets go of a program and the literals it holds.
void QelFreeScriptCode(ScriptCode *program);

// The variables a procedure body names literally, each once: its "$name" references
// (not array elements) in source order, then the variable words of set, incr,
// append and lappend not named before, in the body's own commands and its bracketed scripts (not in
// braced bodies, which are texts of their own). The names live in the body's pool;
// frames may make them local slots.
void QelBodyVariableNames(const CompiledScript *body, ScriptArray<const char *> *names);
