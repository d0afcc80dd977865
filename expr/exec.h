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
        for (int i = 0; i < count_; i++) QelReleaseValueHold(inline_[i]);
        if (!more_.empty()) releaseMore();
    }
    Value *hold(Value *value) {
        QelHoldValue(value);
        if (count_ < kInline) {
            inline_[count_++] = value;
        } else {
            more_.push_back(value);
        }
        return value;
    }

private:
    static constexpr int kInline = 8;
    void releaseMore();

    Value *inline_[kInline];
    int count_ = 0;
    std::vector<Value *> more_;
};

// Runs `expr`, leaving its value in *result (a string's value held by `held` or by
// expr). On failure returns the code with the message in the interpreter.
int QelExecuteExpr(Interp *interp, const CompiledExpr &expr, HeldValues &held, Operand *result);
