// An interpreter's expression state beyond its command: the table of math
// functions, the cache of compiled expressions, and the core's way to evaluate.
#include "core/core.h"
#include "expr/cache.h"
#include "expr/expr.h"

void QelSetupExpr(Qel_Interp *interp) {
    Interp *ip = QelAsInterp(interp);
    Qel_InitHashTable(&ip->mathFunctions, QEL_KEYS_STRING);
    ip->expressions = {QelEvaluateExpr, QelEvaluateExprBoolean};
}

void QelCleanupExpr(Qel_Interp *interp) {
    Interp *ip = QelAsInterp(interp);
    Qel_HashCursor cursor;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(&ip->mathFunctions, &cursor); e;
         e = Qel_NextHashEntry(&cursor)) {
        QelFree(e->value);
    }
    Qel_DeleteHashTable(&ip->mathFunctions);
    QelFreeExprCache(ip);
}
