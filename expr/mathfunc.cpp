// Math functions: the per-interpreter table that hosts extend with
// Qel_CreateMathFunc, and the built-in functions every interpreter gets with its
// first expression.
#include "expr/mathfunc.h"

#include "expr/operand.h"
#include "expr/expr.h"

#include <cerrno>
#include <cfenv>
#include <math.h>

// Keeps each interpreter's functions by name and supplies the built-in ones.
// QelCreateBuiltinMathFuncs sends every row of kBuiltins through Qel_CreateMathFunc, the same
// entry a host uses, so a later registration of a name replaces the earlier one. Rows for library
// functions carry the function's address as their data; MathOneArg or MathTwoArg casts it back and
// calls it through callLibrary, which turns errno into an interpreter error. The remaining
// procedures look at the kind of their argument and compute the result themselves.
void Qel_CreateMathFunc(Qel_Interp *interp, const char *name, int argCount,
                        const Qel_MathKind *argKinds, Qel_MathFuncProc *proc, void *data) {
    int isNew;
    Qel_HashEntry *entry = Qel_CreateHashEntry(&QelAsInterp(interp)->mathFunctions, name, &isNew);
    // Only a new name gets a block. Redefining a name overwrites the record in place, so every
    // field must be assigned below.
    if (isNew) entry->value = QelAlloc(sizeof(MathFunction));
    auto *function = static_cast<MathFunction *>(entry->value);
    // The clamp keeps the count within argKinds. The loop then reads only argCount entries of the
    // caller's array, which may therefore be shorter than QEL_MAX_MATH_ARGS.
    if (argCount > QEL_MAX_MATH_ARGS) argCount = QEL_MAX_MATH_ARGS;
    if (argCount < 0) argCount = 0;
    function->argCount = argCount;
    for (int i = 0; i < QEL_MAX_MATH_ARGS; i++) {
        function->argKinds[i] = i < argCount ? argKinds[i] : QEL_MATH_EITHER;
    }
    function->procedure = proc;
    function->procedureData = data;
}

namespace {

using OneArg = double (*)(double);
using TwoArg = double (*)(double, double);

// Calls a math library function with every floating-point exception masked, so
// that it returns infinities and NaNs instead of trapping; it reports its errors
// through errno. Exceptions are masked unless a host unmasked them, and saving and
// restoring the environment costs more than the call, so that happens only then.
template <typename Call>
int callLibrary(Qel_Interp *interp, Qel_MathValue *result, Call call) {
    fenv_t saved;
    bool trapping = fegetexcept() != 0;
    // Saves the environment and turns trapping off; fesetenv below brings back the host's
    // settings.
    if (trapping) feholdexcept(&saved);
    errno = 0;
    double value = call();
    // Copied before the environment is restored and put back before QelExprFloatError, which
    // chooses its message from errno.
    int error = errno;
    if (trapping) fesetenv(&saved);
    result->kind = QEL_MATH_DOUBLE;
    result->doubleValue = value;
    // Success depends on errno alone. For example, exp(1000) returns infinity with ERANGE and ends
    // as OVERFLOW.
    if (error == 0) return QEL_OK;
    errno = error;
    QelExprFloatError(interp, value);
    return QEL_ERROR;
}

int MathOneArg(void *data, Qel_Interp *interp, Qel_MathValue *args, Qel_MathValue *result) {
    // The kind is not checked here: the table rows that use this procedure ask for QEL_MATH_DOUBLE
    // arguments, so doubleValue is the member to read.
    auto function = reinterpret_cast<OneArg>(data);
    return callLibrary(interp, result, [&] { return function(args[0].doubleValue); });
}

int MathTwoArg(void *data, Qel_Interp *interp, Qel_MathValue *args, Qel_MathValue *result) {
    auto function = reinterpret_cast<TwoArg>(data);
    return callLibrary(interp, result,
                       [&] { return function(args[0].doubleValue, args[1].doubleValue); });
}

int MathAbs(void *, Qel_Interp *interp, Qel_MathValue *args, Qel_MathValue *result) {
    *result = args[0];
    if (args[0].kind == QEL_MATH_DOUBLE) {
        if (args[0].doubleValue < 0) result->doubleValue = -args[0].doubleValue;
        return QEL_OK;
    }
    // -2147483648 has no positive counterpart in 32 bits, and negating it would overflow.
    if (args[0].intValue == INT32_MIN) return QelIntegerTooLarge(interp);
    if (args[0].intValue < 0) result->intValue = -args[0].intValue;
    return QEL_OK;
}

int MathDouble(void *, Qel_Interp *, Qel_MathValue *args, Qel_MathValue *result) {
    result->kind = QEL_MATH_DOUBLE;
    result->doubleValue = args[0].kind == QEL_MATH_DOUBLE ? args[0].doubleValue : args[0].intValue;
    return QEL_OK;
}

// A real that must become an integer: NaN has no integer at all.
int notANumber(Qel_Interp *interp, double value) {
    errno = 0;
    QelExprFloatError(interp, value);
    return QEL_ERROR;
}

int MathInt(void *, Qel_Interp *interp, Qel_MathValue *args, Qel_MathValue *result) {
    *result = args[0];
    if (args[0].kind == QEL_MATH_INT) return QEL_OK;
    double x = args[0].doubleValue;
    // NaN must be caught first: it compares false with both bounds below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(x)) return notANumber(interp, x);
    // Tested before truncation, so 2147483647.0 passes and 2147483647.5 fails; infinities fail
    // here too.
    if (x < -2147483648.0 || x > 2147483647.0) return QelIntegerTooLarge(interp);
    result->kind = QEL_MATH_INT;
    result->intValue = static_cast<int>(x);
    return QEL_OK;
}

int MathRound(void *, Qel_Interp *interp, Qel_MathValue *args, Qel_MathValue *result) {
    *result = args[0];
    if (args[0].kind == QEL_MATH_INT) return QEL_OK;
    double x = args[0].doubleValue;
    if (std::isnan(x)) return notANumber(interp, x);
    // The bounds are half a unit wider than in MathInt because the cast drops the fraction:
    // 2147483647.4 becomes 2147483647.9 and then 2147483647, which still fits.
    if (x >= 2147483647.5 || x <= -2147483648.5) return QelIntegerTooLarge(interp);
    result->kind = QEL_MATH_INT;
    // Halves go away from zero: 2.5 becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3.
    result->intValue = static_cast<int>(x >= 0 ? x + 0.5 : x - 0.5);
    return QEL_OK;
}

struct BuiltinMathFunc {
    const char *name;
    int argCount;
    Qel_MathKind kind; // of every argument
    Qel_MathFuncProc *procedure;
    void *data;        // the library function of MathOneArg and MathTwoArg
};

// The typed parameter selects the double version of an overloaded library function. A row must
// pair one() with MathOneArg and two() with MathTwoArg, since each procedure casts the pointer
// back to its own signature.
void *one(OneArg f) { return reinterpret_cast<void *>(f); }
void *two(TwoArg f) { return reinterpret_cast<void *>(f); }

const BuiltinMathFunc kBuiltins[] = {
    {"acos", 1, QEL_MATH_DOUBLE, MathOneArg, one(::acos)},
    {"asin", 1, QEL_MATH_DOUBLE, MathOneArg, one(::asin)},
    {"atan", 1, QEL_MATH_DOUBLE, MathOneArg, one(::atan)},
    {"atan2", 2, QEL_MATH_DOUBLE, MathTwoArg, two(::atan2)},
    {"ceil", 1, QEL_MATH_DOUBLE, MathOneArg, one(::ceil)},
    {"cos", 1, QEL_MATH_DOUBLE, MathOneArg, one(::cos)},
    {"cosh", 1, QEL_MATH_DOUBLE, MathOneArg, one(::cosh)},
    {"exp", 1, QEL_MATH_DOUBLE, MathOneArg, one(::exp)},
    {"floor", 1, QEL_MATH_DOUBLE, MathOneArg, one(::floor)},
    {"fmod", 2, QEL_MATH_DOUBLE, MathTwoArg, two(::fmod)},
    {"hypot", 2, QEL_MATH_DOUBLE, MathTwoArg, two(::hypot)},
    {"log", 1, QEL_MATH_DOUBLE, MathOneArg, one(::log)},
    {"log10", 1, QEL_MATH_DOUBLE, MathOneArg, one(::log10)},
    {"pow", 2, QEL_MATH_DOUBLE, MathTwoArg, two(::pow)},
    {"sin", 1, QEL_MATH_DOUBLE, MathOneArg, one(::sin)},
    {"sinh", 1, QEL_MATH_DOUBLE, MathOneArg, one(::sinh)},
    {"sqrt", 1, QEL_MATH_DOUBLE, MathOneArg, one(::sqrt)},
    {"tan", 1, QEL_MATH_DOUBLE, MathOneArg, one(::tan)},
    {"tanh", 1, QEL_MATH_DOUBLE, MathOneArg, one(::tanh)},
    {"abs", 1, QEL_MATH_EITHER, MathAbs, nullptr},
    {"double", 1, QEL_MATH_EITHER, MathDouble, nullptr},
    {"int", 1, QEL_MATH_EITHER, MathInt, nullptr},
    {"round", 1, QEL_MATH_EITHER, MathRound, nullptr},
};

}  // namespace

void QelCreateBuiltinMathFuncs(Qel_Interp *interp) {
    for (const BuiltinMathFunc &b : kBuiltins) {
        // Fills two slots, enough for the largest argCount in the table; a built-in with three
        // arguments would need its third kind set here.
        Qel_MathKind kinds[QEL_MAX_MATH_ARGS] = {b.kind, b.kind};
        Qel_CreateMathFunc(interp, b.name, b.argCount, kinds, b.procedure, b.data);
    }
}
