// The records of the interpreter's math function table (`mathFunctions`): plain
// blocks from the library allocator, freed with it when the interpreter goes.
#pragma once

#include "core/core.h"

struct MathFunction {
    int argCount;                           // 0 to QEL_MAX_MATH_ARGS
    Qel_MathKind argKinds[QEL_MAX_MATH_ARGS]; // kind each argument is converted to
    Qel_MathFuncProc *procedure;
    void *procedureData;
};

// Registers the built-in functions (replacing host functions of the same names).
void QelCreateBuiltinMathFuncs(Qel_Interp *interp);
