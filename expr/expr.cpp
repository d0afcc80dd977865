// The host interface of expressions and the `expr` command: each call finds the
// compiled form of its text, runs it, and converts the value as the caller wants.
#include "core/core.h"
#include "expr/cache.h"
#include "expr/exec.h"
#include "expr/mathfunc.h"
#include "expr/operand.h"
#include "expr/repeated.h"
#include "expr/expr.h"

#include <cerrno>
#include <climits>
#include <cmath>

namespace {

// One evaluation: the value and the storage its string may live in. A return
// that ends the expression early leaves its value as the interpreter's result,
// which the value then reads.
class Evaluation {
public:
    Evaluation(Qel_Interp *interp, CompiledExpr *expr);
    int code;
    Operand value;
    bool returned = false; // the value is the interpreter's result

private:
    Qel_Interp *interp_;
    TextArena arena_;
    ExprHold hold_; // keeps string constants of the compiled form alive
};

CompiledExpr *prepare(Interp *ip, const char *text) {
    if (!(ip->stateFlags & QEL_MATH_FUNCS_READY)) {
        ip->stateFlags |= QEL_MATH_FUNCS_READY;
        QelCreateBuiltinMathFuncs(ip);
    }
    return QelCachedExpr(ip, text);
}

Evaluation::Evaluation(Qel_Interp *interp, CompiledExpr *expr) : interp_(interp), hold_(expr) {
    int ended = QEL_OK; // the code the expression itself ended with
    struct Run {
        Evaluation *e;
        int *ended;
    } run{this, &ended};
    code = QelRunAsEvaluation(QelAsInterp(interp), [](void *data) {
        auto *r = static_cast<Run *>(data);
        Evaluation *e = r->e;
        return *r->ended = QelExecuteExpr(QelAsInterp(e->interp_), *e->hold_.get(), e->arena_, &e->value);
    }, &run);
    if (code == QEL_OK && ended != QEL_OK) {
        returned = true;
        ReadingError error;
        if (!QelClassifyText(interp->resultString, &value, &error)) value.kind = OperandKind::String;
        if (value.kind == OperandKind::String) value.s = arena_.copy(interp->resultString);
    } else if (code == QEL_OK && value.kind == OperandKind::Double && !std::isfinite(value.d)) {
        errno = 0; // the value alone tells what went wrong
        QelExprFloatError(interp, value.d);
        code = QEL_ERROR;
    }
}

int testCondition(Qel_Interp *interp, CompiledExpr *expr, int *valueOut) {
    Evaluation e(interp, expr);
    if (e.code != QEL_OK) return e.code;
    switch (e.value.kind) {
    case OperandKind::Int: *valueOut = e.value.i != 0; return QEL_OK;
    case OperandKind::Double: *valueOut = e.value.d != 0.0; return QEL_OK;
    default: return Qel_GetBoolean(interp, e.value.s, valueOut);
    }
}

int notNumeric(Qel_Interp *interp) {
    Qel_SetResult(interp, const_cast<char *>("expression didn't have numeric value"),
                  QEL_RESULT_STATIC);
    return QEL_ERROR;
}

}  // namespace

int Qel_ExprString(Qel_Interp *interp, const char *text) {
    Evaluation e(interp, prepare(QelAsInterp(interp), text));
    if (e.code != QEL_OK || e.returned) return e.code;
    switch (e.value.kind) {
    case OperandKind::Int:
        QelSetIntResult(interp, e.value.i);
        break;
    case OperandKind::Double: {
        char buffer[32];
        Qel_PrintDouble(interp, e.value.d, buffer);
        Qel_SetResult(interp, buffer, QEL_RESULT_VOLATILE);
        break;
    }
    default:
        Qel_SetResult(interp, const_cast<char *>(e.value.s), QEL_RESULT_VOLATILE);
    }
    return QEL_OK;
}

int Qel_ExprLong(Qel_Interp *interp, const char *text, long *valueOut) {
    Evaluation e(interp, prepare(QelAsInterp(interp), text));
    if (e.code != QEL_OK) return e.code;
    switch (e.value.kind) {
    case OperandKind::Int:
        *valueOut = e.value.i;
        return QEL_OK;
    case OperandKind::Double: {
        // Truncated toward zero; reals beyond the range of long give its bounds.
        double d = e.value.d;
        *valueOut = d <= static_cast<double>(LONG_MIN)   ? LONG_MIN
                    : d >= static_cast<double>(LONG_MAX) ? LONG_MAX
                                                          : static_cast<long>(d);
        return QEL_OK;
    }
    default:
        return notNumeric(interp);
    }
}

int Qel_ExprDouble(Qel_Interp *interp, const char *text, double *valueOut) {
    Evaluation e(interp, prepare(QelAsInterp(interp), text));
    if (e.code != QEL_OK) return e.code;
    switch (e.value.kind) {
    case OperandKind::Int: *valueOut = e.value.i; return QEL_OK;
    case OperandKind::Double: *valueOut = e.value.d; return QEL_OK;
    default: return notNumeric(interp);
    }
}

int Qel_ExprBoolean(Qel_Interp *interp, const char *text, int *valueOut) {
    return testCondition(interp, prepare(QelAsInterp(interp), text), valueOut);
}

int RepeatedCondition::test(int *valueOut) {
    if (!expr_) {
        expr_ = prepare(QelAsInterp(interp_), text_);
        expr_->refCount++;
    }
    return testCondition(interp_, expr_, valueOut);
}

int Qel_ExprCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 2) return QelWrongArgs(interp, argv[0], " arg ?arg ...?");
    if (argc == 2) return Qel_ExprString(interp, argv[1]);
    Qel_DString joined;
    Qel_DStringInit(&joined);
    for (int i = 1; i < argc; i++) {
        if (i > 1) Qel_DStringAppend(&joined, " ", 1);
        Qel_DStringAppend(&joined, argv[i], -1);
    }
    int code = Qel_ExprString(interp, joined.text);
    Qel_DStringFree(&joined);
    return code;
}
