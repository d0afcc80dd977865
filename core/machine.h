// The machine: a parsed script that runs a second time is compiled into code for a
// stack of values, and the evaluator runs that code from then on (a script run
// once is worth no compiling: its words are substituted as they are parsed). Words come onto the
// stack as values (literals made once and held by the code, variables' values
// shared), and a command takes its words from the top of the stack.
#pragma once

#include "core/script.h"

#include <cstdint>

struct Value;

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
};

struct Instruction {
    OpCode op;
    uint32_t a;
    uint32_t b;
    mutable uint32_t c; // Variable: a guess, checked at each use
};

// The code of every script of one parsed script, in one block: each script's code
// starts at entries[script] and ends with End.
struct ScriptCode {
    uint32_t literalCount;
    uint32_t maxStack;  // the most values any script's code keeps on the stack
    Value **literals;   // each held by the code
    Instruction *code;
    uint32_t *entries;
};

// Compiles every script of a parsed script; the code stays with it.
ScriptCode *QelCompileCode(const CompiledScript *script);

// Lets go of a program and the literals it holds.
void QelFreeScriptCode(ScriptCode *program);

// The variables a procedure body names literally, each once: its "$name" references
// (not array elements) in source order, then the variable words of set, incr,
// append and lappend not named before, in the body's own commands and its bracketed scripts (not in
// braced bodies, which are texts of their own). The names live in the body's pool;
// frames may make them local slots.
void QelBodyVariableNames(const CompiledScript *body, ScriptArray<const char *> *names);
