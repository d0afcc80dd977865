// What other folders may use of the expression evaluator.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_COMMAND(Qel_ExprCmd);


// The folder's own headers that other folders use.
#include "expr/repeated.h"

// Drops the interpreter's compiled expressions (interpreter deletion).
QEL_INTERNAL void QelFreeExprCache(Qel_Interp *interp);
