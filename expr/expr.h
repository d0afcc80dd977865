// What other folders may use of the expression evaluator.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in commands/builtins.cpp.
QEL_COMMAND(Qel_ExprCmd);

// Leaves the message and errorCode of a floating-point failure (errno and value).
QEL_INTERNAL void QelExprFloatError(Qel_Interp *interp, double value);

// The folder's own headers that other folders use.
#include "expr/repeated.h"
