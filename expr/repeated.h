// A condition that one command tests again and again from the same text (a loop
// test), whose words stay put while the command runs.
#pragma once

#include "core/core.h"
#include "expr/code.h"

// Compiled on its first test and held until the command ends, so later tests skip
// the cache lookup; the hold keeps it alive even if the cache is emptied meanwhile.
// Each test behaves exactly as Qel_ExprBoolean on the same text.
class RepeatedCondition {
public:
    RepeatedCondition(Qel_Interp *interp, const char *text) : interp_(interp), text_(text) {}
    ~RepeatedCondition() {
        if (expr_ && --expr_->refCount == 0) delete expr_;
    }
    RepeatedCondition(const RepeatedCondition &) = delete;
    RepeatedCondition &operator=(const RepeatedCondition &) = delete;
    int test(int *valueOut);

private:
    Qel_Interp *interp_;
    const char *text_;
    CompiledExpr *expr_ = nullptr;
};
