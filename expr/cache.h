// The per-interpreter cache of compiled expressions, keyed by their text, so the
// conditions of loops and the expressions of procedure bodies compile once.
#pragma once

#include "core/core.h"
#include "expr/code.h"

// The compiled form of `text` (up to its NUL). Hold it with ExprHold while it runs.
CompiledExpr *QelCachedExpr(Interp *interp, const char *text);

// Drops the interpreter's compiled expressions.
void QelFreeExprCache(Qel_Interp *interp);
