// The stack machine that runs compiled expressions.
#pragma once

#include "core/core.h"
#include "expr/code.h"

#include <vector>

// Storage for the strings that operands take from variables, command results and
// substituted words: values must outlive the variable or result they came from.
// Short strings stay in the inline space; the arena lives as long as the value.
class TextArena {
public:
    TextArena() = default;
    TextArena(const TextArena &) = delete;
    TextArena &operator=(const TextArena &) = delete;
    ~TextArena() {
        if (!blocks_.empty()) freeBlocks(); // most evaluations copy nothing or little
    }
    const char *copy(const char *text);

private:
    void freeBlocks();

    char inline_[256];
    size_t used_ = 0;
    std::vector<char *> blocks_; // allocated when the inline space is used up
};

// Runs `expr`, leaving its value in *result (strings in `arena` or in expr's pool).
// On failure returns the code with the message in the interpreter.
int QelExecuteExpr(Interp *interp, const CompiledExpr &expr, TextArena &arena, Operand *result);
