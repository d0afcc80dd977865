// What other folders may use of the expression evaluator.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_COMMAND(Qel_ExprCmd);


// The folder's own headers that other folders use.
#include "expr/repeated.h"

// Gives a new interpreter its math function table.
QEL_INTERNAL void QelSetupExpr(Qel_Interp *interp);
// Frees the math function table and the compiled expressions of an interpreter
// being destroyed.
QEL_INTERNAL void QelCleanupExpr(Qel_Interp *interp);
