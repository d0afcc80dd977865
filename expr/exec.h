// The stack machine that runs compiled expressions.
#pragma once

#include "core/core.h"
#include "expr/code.h"

#include <vector>

// The values that string operands of one evaluation stand for, held until it ends:
// a variable or a result that an operand came from may change while the rest of
// the expression runs. Most evaluations hold none or a few.
class HeldValues {
public:
    HeldValues() = default;
    HeldValues(const HeldValues &) = delete;
    HeldValues &operator=(const HeldValues &) = delete;
    ~HeldValues() {
        if (count_ != 0) releaseAll();
    }
    Value *hold(Value *value) {
        QelHoldValue(value);
        if (count_ < kInline) {
            inline_[count_++] = value;
        } else {
            holdMore(value);
        }
        return value;
    }

private:
    static constexpr int kInline = 8;
    void holdMore(Value *value);
    void releaseAll();

    Value *inline_[kInline];
    int count_ = 0;                     // values in inline_
    std::vector<Value *> *more_ = nullptr; // the rest, made when inline_ is full
};

// Runs `expr`, leaving its value in *result (a string's value held by `held` or by
// expr). On failure returns the code with the message in the interpreter.
int QelExecuteExpr(Interp *interp, const CompiledExpr &expr, HeldValues &held, Operand *result);
