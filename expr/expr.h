// What other folders may use of the expression evaluator.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_VALUE_COMMAND(Qel_ExprCmd);

// Evaluates an expression given as a value, leaving its value in *resultOut, held
// for the caller; on failure the code, with the message in the interpreter's
// result. The core's Interp::expressions.evaluate.
QEL_INTERNAL int QelEvaluateExpr(Qel_Interp *interp, Value *text, Value **resultOut);
// Evaluates an expression as a condition, as Qel_ExprBoolean does its text.
QEL_INTERNAL int QelEvaluateExprBoolean(Qel_Interp *interp, Value *text, int *truthOut);

// Gives a new interpreter its math function table and its expression access.
QEL_INTERNAL void QelSetupExpr(Qel_Interp *interp);
// Frees the math function table and the compiled expressions of an interpreter
// being destroyed.
QEL_INTERNAL void QelCleanupExpr(Qel_Interp *interp);
