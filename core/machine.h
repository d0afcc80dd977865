// The machine: each script of a parsed script is compiled, on its first run, into
// code for a stack of values, and the evaluator runs that code. Words come onto the
// stack as values (literals made once and held by the code, variables' values
// shared), and a command takes its words from the top of the stack.
#pragma once

#include "core/script.h"

#include <cstdint>

struct Value;

enum class OpCode : uint8_t {
    Begin,    // a command starts: a = its index in the parse's commands
    Literal,  // push literals[a]
    Variable, // push the value of the variable named at pool offset a; b = its piece
    Element,  // pop an index, push that element of the array named at pool offset a;
              // b = its piece, c = the first instruction of the index's code
    Nested,   // run script a of the parse and push its result; b = its piece
    Concat,   // pop a values, push them joined; b = the word's first piece
    Fail,     // a parse error or nesting too deep: a = the piece
    Invoke,   // run the command whose a words are on top: b = its index in the commands
    End,      // the script is done
};

struct Instruction {
    OpCode op;
    uint32_t a;
    uint32_t b;
    uint32_t c;
};

struct ScriptCode {
    ScriptArray<Instruction> code;
    ScriptArray<Value *> literals; // each held by the program
    uint32_t maxStack = 0;         // the most values the code keeps on the stack

    static void *operator new(size_t size) { return QelAlloc(size); }
    static void operator delete(void *block) { QelFree(block); }
};

// The code of script number `index` of a parsed script, compiled on first use and
// kept with the parsed script.
ScriptCode *QelScriptCodeOf(const CompiledScript *script, uint32_t index);

// Lets go of a program and the literals it holds.
void QelFreeScriptCode(ScriptCode *program);
