// The per-interpreter cache of compiled expressions, keyed by their text, so the
// conditions of loops and the expressions of procedure bodies compile once.
#pragma once

#include "core/core.h"
#include "expr/code.h"

// The compiled form of `text` (up to its NUL). Hold it with ExprHold while it runs.
CompiledExpr *QelCachedExpr(Interp *interp, const char *text);

// The compiled form of a value's text (up to its first NUL), found by the value's
// identity when it was asked for before. Hold it with ExprHold while it runs.
CompiledExpr *QelCachedExprOfValue(Interp *interp, Value *text);

// Drops the interpreter's compiled expressions.
void QelFreeExprCache(Qel_Interp *interp);
