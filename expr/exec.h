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

// The most values QelRunIntegers keeps.
constexpr uint32_t QEL_INTEGER_STACK = 24;

// Runs an expression whose compiled form is integersOnly on integers alone, in
// *result, when every variable it reads is a plain scalar found in place (a local
// slot or a global record) holding an integer and no operator fails. Nothing it
// does is seen (beyond emptying the result, as reading an operand does), so when
// it returns false the expression runs again from the start on QelExecuteExpr.
// Both sides of && || and ?: are computed: reading has no effects here, and the
// side that must not be evaluated can only make it return false.
bool QelRunIntegers(Interp *interp, const CompiledExpr &expr, int32_t *result);

// Runs `expr`, leaving its value in *result (a string's value held by `held` or by
// expr). On failure returns the code with the message in the interpreter.
int QelExecuteExpr(Interp *interp, const CompiledExpr &expr, HeldValues &held, Operand *result);
