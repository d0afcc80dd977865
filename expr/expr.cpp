// The host interface of expressions, the core's (Interp::expressions) and the
// `expr` command: each call finds the compiled form of its text, runs it, and
// converts the value as the caller wants.
#include "core/core.h"
#include "expr/cache.h"
#include "expr/exec.h"
#include "expr/mathfunc.h"
#include "expr/operand.h"
#include "expr/expr.h"

#include <cerrno>
#include <climits>
#include <cmath>

namespace {

// One evaluation: the value and the values its strings stand for. A return that
// ends the expression early leaves its value as the interpreter's result, which
// the value then reads.
class Evaluation {
public:
    Evaluation(Qel_Interp *interp, CompiledExpr *expr);
    int code;
    Operand value;
    bool returned = false; // the value is the interpreter's result

private:
    void runOutermost();
    void realFailed();

    Interp *ip_;
    HeldValues held_;
    ExprHold hold_; // keeps string constants of the compiled form alive
};

void prepareMath(Interp *ip) {
    if (!(ip->stateFlags & QEL_MATH_FUNCS_READY)) {
        ip->stateFlags |= QEL_MATH_FUNCS_READY;
        QelCreateBuiltinMathFuncs(ip);
    }
}

CompiledExpr *prepare(Interp *ip, const char *text) {
    prepareMath(ip);
    return QelCachedExpr(ip, text);
}

CompiledExpr *prepare(Interp *ip, Value *text) {
    prepareMath(ip);
    return QelCachedExprOfValue(ip, text);
}

// Inside an evaluation (the usual case: a command or a condition) the code the
// expression ends with is the caller's to handle; a host's own call runs it as an
// evaluation of its own.
inline Evaluation::Evaluation(Qel_Interp *interp, CompiledExpr *expr)
    : ip_(QelAsInterp(interp)), hold_(expr) {
    if (ip_->nestingLevel != 0) [[likely]] {
        code = QelExecuteExpr(ip_, *expr, held_, &value);
    } else {
        runOutermost();
    }
    if (code == QEL_OK && value.kind == OperandKind::Double && !std::isfinite(value.d) &&
        !returned) {
        realFailed();
    }
}

[[gnu::noinline]] void Evaluation::runOutermost() {
    int ended = QEL_OK; // the code the expression itself ended with
    struct Run {
        Evaluation *e;
        int *ended;
    } run{this, &ended};
    code = QelRunAsEvaluation(ip_, [](void *data) {
        auto *r = static_cast<Run *>(data);
        Evaluation *e = r->e;
        return *r->ended = QelExecuteExpr(e->ip_, *e->hold_.get(), e->held_, &e->value);
    }, &run);
    if (code == QEL_OK && ended != QEL_OK) {
        returned = true;
        Value *result = held_.hold(QelGetResultValue(ip_));
        ReadingError error;
        if (!QelClassifyValue(result, &value, &error)) value.kind = OperandKind::String;
        if (value.kind == OperandKind::String) value.value = result;
    }
}

[[gnu::noinline]] void Evaluation::realFailed() {
    errno = 0; // the value alone tells what went wrong
    QelExprFloatError(ip_, value.d);
    code = QEL_ERROR;
}

// An integer result: its decimal text, when made, reads back as the same.
Value *newIntegerResult(int32_t number) {
    Value *result = QelNewIntValue(number);
    result->forms |= VALUE_EXPR_READ;
    return result;
}

// Runs an expression of integers alone in place, when it can (QelRunIntegers),
// inside an evaluation (the usual case); a host's own call takes the general way.
inline bool runIntegers(Interp *ip, const CompiledExpr *expr, int32_t *number) {
    return expr->integersOnly && ip->nestingLevel != 0 && QelRunIntegers(ip, *expr, number);
}

// The value of an evaluation that succeeded, held for the caller: an integer keeps
// its number, a real is printed under the interpreter's precision, a string is the
// value it came from.
Value *valueOf(Qel_Interp *interp, const Evaluation &e) {
    Value *result;
    if (e.returned) {
        result = QelGetResultValue(interp);
    } else if (e.value.kind == OperandKind::Int) {
        result = newIntegerResult(e.value.i);
    } else if (e.value.kind == OperandKind::Double) {
        char buffer[32];
        Qel_PrintDouble(interp, e.value.d, buffer);
        result = QelNewTextValue(buffer);
    } else {
        result = e.value.value;
    }
    QelHoldValue(result);
    return result;
}

int testCondition(Qel_Interp *interp, CompiledExpr *expr, int *valueOut) {
    Evaluation e(interp, expr);
    if (e.code != QEL_OK) return e.code;
    switch (e.value.kind) {
    case OperandKind::Int: *valueOut = e.value.i != 0; return QEL_OK;
    case OperandKind::Double: *valueOut = e.value.d != 0.0; return QEL_OK;
    default: return Qel_GetBoolean(interp, e.value.value->text, valueOut);
    }
}

int notNumeric(Qel_Interp *interp) {
    Qel_SetResult(interp, const_cast<char *>("expression didn't have numeric value"),
                  QEL_RESULT_STATIC);
    return QEL_ERROR;
}

}  // namespace

int QelEvaluateExpr(Qel_Interp *interp, Value *text, Value **resultOut) {
    Interp *ip = QelAsInterp(interp);
    CompiledExpr *expr = prepare(ip, text);
    int32_t number;
    if (runIntegers(ip, expr, &number)) {
        *resultOut = newIntegerResult(number);
        QelHoldValue(*resultOut);
        return QEL_OK;
    }
    *resultOut = nullptr;
    Evaluation e(interp, expr);
    if (e.code != QEL_OK) return e.code;
    *resultOut = valueOf(interp, e);
    return QEL_OK;
}

int QelEvaluateExprBoolean(Qel_Interp *interp, Value *text, int *truthOut) {
    Interp *ip = QelAsInterp(interp);
    CompiledExpr *expr = prepare(ip, text);
    int32_t number;
    if (runIntegers(ip, expr, &number)) {
        *truthOut = number != 0;
        return QEL_OK;
    }
    return testCondition(interp, expr, truthOut);
}

int Qel_ExprString(Qel_Interp *interp, const char *text) {
    Evaluation e(interp, prepare(QelAsInterp(interp), text));
    if (e.code != QEL_OK || e.returned) return e.code;
    Value *result = valueOf(interp, e);
    QelSetResultValue(interp, result);
    QelReleaseValueHold(result);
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

int Qel_ExprCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc < 2) return QelWrongArgs(interp, QelValueText(objv[0]), " arg ?arg ...?");
    if (objc > 2) {
        // The words joined with spaces: a text made for this call, found by its bytes.
        Qel_DString joined;
        Qel_DStringInit(&joined);
        for (int i = 1; i < objc; i++) {
            if (i > 1) Qel_DStringAppend(&joined, " ", 1);
            Qel_DStringAppend(&joined, QelValueText(objv[i]), -1);
        }
        int code = Qel_ExprString(interp, joined.text);
        Qel_DStringFree(&joined);
        return code;
    }
    Value *result;
    int code = QelEvaluateExpr(interp, objv[1], &result);
    if (code != QEL_OK) return code;
    QelSetResultValue(interp, result);
    QelReleaseValueHold(result);
    return QEL_OK;
}
