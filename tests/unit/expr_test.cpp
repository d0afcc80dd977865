// The expression interface: Qel_ExprString, Qel_ExprLong, Qel_ExprDouble,
// Qel_ExprBoolean and Qel_CreateMathFunc, the order in which operands run and
// errors arise, errorCode values, and inputs that must fail cleanly. Host commands:
// `note X` logs X and returns it; `fail M` fails with M; `defmath NAME N` creates a
// math function of N arguments that sums them.
#include "qel.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// Records the order in which `note` commands ran. It is global because the command has no other
// link to the test, so tests clear it before each measurement.
std::string noteLog;

// Returns its argument as well as logging it, so it can stand wherever an operand can. The result
// is volatile because argv belongs to the evaluator.
int NoteCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (!noteLog.empty()) noteLog += ' ';
    noteLog += argc > 1 ? argv[1] : "";
    Qel_SetResult(interp, const_cast<char *>(argc > 1 ? argv[1] : ""), QEL_RESULT_VOLATILE);
    return QEL_OK;
}

int FailCmd(void *, Qel_Interp *interp, int, const char *argv[]) {
    Qel_SetResult(interp, const_cast<char *>(argv[1]), QEL_RESULT_VOLATILE);
    return QEL_ERROR;
}

// A math function is not told how many arguments it was given, so this adds up all the slots. The
// sum is right as long as the unused ones hold zero.
int Sum(void *, Qel_Interp *, Qel_MathValue *args, Qel_MathValue *result) {
    result->kind = QEL_MATH_INT;
    result->intValue = 0;
    for (int i = 0; i < QEL_MAX_MATH_ARGS; i++) result->intValue += args[i].intValue;
    return QEL_OK;
}

int DefmathCmd(void *, Qel_Interp *interp, int, const char *argv[]) {
    // One kind for each possible argument, so the array is long enough whatever count the script
    // asks for.
    Qel_MathKind kinds[QEL_MAX_MATH_ARGS] = {QEL_MATH_INT, QEL_MATH_INT, QEL_MATH_INT,
                                             QEL_MATH_INT, QEL_MATH_INT};
    Qel_CreateMathFunc(interp, argv[1], std::atoi(argv[2]), kinds, Sum, nullptr);
    return QEL_OK;
}

// Each test gets a fresh interpreter and an empty log. Most go through expr(), which folds the
// completion code and the result into one string, so that a table of cases needs a single expected
// value.
class ExprTest : public ::testing::Test {
protected:
    void SetUp() override {
        interp = Qel_CreateInterp();
        noteLog.clear();
        Qel_CreateCommand(interp, "note", NoteCmd, nullptr, nullptr);
        Qel_CreateCommand(interp, "fail", FailCmd, nullptr, nullptr);
        Qel_CreateCommand(interp, "defmath", DefmathCmd, nullptr, nullptr);
    }
    void TearDown() override { Qel_DeleteInterp(interp); }

    // Runs Qel_ExprString; returns the result, or "ERROR: message".
    std::string expr(const std::string &text) {
        int code = Qel_ExprString(interp, text.c_str());
        // Copied before the reset below, which would otherwise empty it. The reset keeps one case
        // from leaking into the next.
        std::string result = interp->resultString;
        Qel_ResetResult(interp);
        return code == QEL_OK ? result : "ERROR: " + result;
    }
    std::string errorCode() {
        const char *code = Qel_GetVar(interp, "errorCode", QEL_VAR_GLOBAL);
        // An unset variable reads as an empty string, because a std::string cannot be made from
        // null.
        return code ? code : "";
    }
    void set(const char *name, const char *value) { Qel_SetVar(interp, name, value, QEL_VAR_GLOBAL); }

    struct Case {
        // A std::string, because some texts are assembled at run time and are very long.
        std::string text;
        const char *result; // or "ERROR: message"
    };
    // The cases run in order in the same interpreter, so variables and functions defined earlier
    // in the test are visible to them.
    void check(std::initializer_list<Case> cases) {
        for (const Case &c : cases) EXPECT_EQ(expr(c.text), c.result) << c.text;
    }

    Qel_Interp *interp = nullptr;
};

TEST_F(ExprTest, VariablesAreClassifiedFromTheirText) {
    set("hex", "0x1f");
    set("spaced", " 12");
    set("trailing", "12 ");
    set("real", "1e3");
    set("word", "abc");
    set("octal8", "08");
    set("big", "4294967296");
    set("empty", "");
    // A value is a number if its text reads as one: 0x1f + 1 is 31 + 1 = 32, and a leading space
    // does no harm. A trailing space makes it a string, which is fine on its own but no operand
    // for "+". An integer out of range, such as 2^32, is an error and does not turn into a string.
    check({
                 {"$hex + 1", "32"},
                 {"$spaced + 1", "13"},
                 {"$trailing", "12 "},
                 {"$trailing + 1", "ERROR: can't use non-numeric string as operand of \"+\""},
                 {"$real", "1000.0"},
                 {"$word", "abc"},
                 {"$word == \"abc\"", "1"},
                 {"$octal8 + 1", "9.0"}, // not octal, but strtod reads it whole
                 {"$big", "ERROR: integer value too large to represent"},
                 {"$empty == {}", "1"},
                 {"${hex} * 2", "62"},
                 {"$undefined", "ERROR: can't read \"undefined\": no such variable"},
    });
}

TEST_F(ExprTest, OperandsRunLeftToRightAndErrorsArriseWhereTheReadingStops) {
    // The log lists the operands that had run when the expression ended, which shows how far
    // evaluation got before an error.
    struct Order {
        const char *text;
        const char *result;
        const char *log;
    };
    // Parsing and running go hand in hand as far as a caller can tell. In "[note a] + [note b]
    // [note c]" the third script runs before the missing operator is noticed. The string in "{abc}
    // + [note 1]" is rejected after the right operand has run, while dividing by zero stops before
    // [note 2]. A surplus argument is refused without being run.
    const Order cases[] = {
        {"[note 1] + [note 2] * [note 3]", "7", "1 2 3"},
        {"[note a] + [note b] [note c]", "ERROR: syntax error in expression \"[note a] + [note b] [note c]\"",
         "a b c"},
        {"{abc} + [note 1]", "ERROR: can't use non-numeric string as operand of \"+\"", "1"},
        {"[note a] +", "ERROR: syntax error in expression \"[note a] +\"", "a"},
        {"[note 0] && [note 1]", "0", "0"},
        {"[note 2] && [note 1.5]", "1", "2 1.5"},
        {"[note 1] || [note 0]", "1", "1"},
        {"[note 0] ? [note a] : [note b]", "b", "0 b"},
        {"[note 1] ? [note a] : [note b]", "a", "1 a"},
        {"0 && [note x", "ERROR: missing close-bracket", ""},
        {"foo [note a]", "ERROR: syntax error in expression \"foo [note a]\"", "a"},
        {"[note 1] : [note 2]", "ERROR: can't have : operator without ? first", "1 2"},
        {"[note 1] / 0 + [note 2]", "ERROR: divide by zero", "1"},
        {"[note 1] + [fail boom] + [note 2]", "ERROR: boom", "1"},
        {"sin([note 1]", "ERROR: syntax error in expression \"sin([note 1]\"", "1"},
        {"pow([note 1], [note 2], [note 3])", "ERROR: too many arguments for math function", "1 2"},
        {"atan2([note 1])", "ERROR: too few arguments for math function", "1"},
        {"[note 1] + sqrt(-1) + [note 2]", "ERROR: domain error: argument not in valid range", "1"},
    };
    for (const Order &c : cases) {
        // Cleared for each case, so the log holds the operands of this expression alone.
        noteLog.clear();
        EXPECT_EQ(expr(c.text), c.result) << c.text;
        EXPECT_EQ(noteLog, c.log) << c.text;
    }
}

TEST_F(ExprTest, SkippedOperandsAreParsedButNeitherRunNorRead) {
    // Skipped text must still be well formed, name known functions and hold literals in range.
    // Operators compute nothing there and act as if their left operand were the value: sin({abc} +
    // 1) is refused because {abc} is what remains, while sin(1 + {abc}) is left with 1 and passes.
    check({
                 {"0 && [fail x]", "0"},
                 {"1 || $undefined", "1"},
                 {"0 && $undefined(x)", "0"},
                 {"0 ? [fail x] : 2", "2"},
                 {"1 ? 2 : [fail x]", "2"},
                 {"0 && 1/0", "0"},
                 {"0 && {abc} + 1", "0"},
                 {"0 && (1:2)", "0"}, // no operator computes while skipping
                 {"0 && foo(1)", "ERROR: unknown math function \"foo\""},
                 {"0 && sin({abc})", "ERROR: argument to math function didn't have numeric value"},
                 {"0 && sin({abc} + 1)", "ERROR: argument to math function didn't have numeric value"},
                 {"0 && sin(1 + {abc})", "0"},
                 {"0 && sin(1 ? {abc} : 2)", "ERROR: argument to math function didn't have numeric value"},
                 {"0 && sin(0 ? {abc} : 2)", "0"},
                 {"0 && 4294967296", "ERROR: integer value too large to represent"},
                 {"0 && (1", "ERROR: unmatched parentheses in expression \"0 && (1\""},
                 {"0 && [concat {]", "ERROR: missing close-brace"},
                 {"0 && \"$undefined\"", "0"},
    });
    // A failure while skipping leaves the interpreter reading variables again.
    EXPECT_EQ(expr("0 && (1"), "ERROR: unmatched parentheses in expression \"0 && (1\"");
    EXPECT_EQ(expr("$undefined"), "ERROR: can't read \"undefined\": no such variable");
}

TEST_F(ExprTest, ErrorCodes) {
    struct CodeCase {
        const char *text;
        const char *message;
        const char *errorCode;
    };
    // The code is a list of ARITH, a kind and the message itself. Too small covers more than
    // results that round to zero: 1e-310 can still be held as a subnormal double and is refused
    // too.
    const CodeCase cases[] = {
        {"1/0", "divide by zero", "ARITH DIVZERO {divide by zero}"},
        {"1.0/0", "divide by zero", "ARITH DIVZERO {divide by zero}"},
        {"5 % 0", "divide by zero", "ARITH DIVZERO {divide by zero}"},
        {"4294967296", "integer value too large to represent",
         "ARITH IOVERFLOW {integer value too large to represent}"},
        {"int(1e10)", "integer value too large to represent",
         "ARITH IOVERFLOW {integer value too large to represent}"},
        {"sqrt(-1)", "domain error: argument not in valid range",
         "ARITH DOMAIN {domain error: argument not in valid range}"},
        {"1e400", "floating-point value too large to represent",
         "ARITH OVERFLOW {floating-point value too large to represent}"},
        {"exp(1000)", "floating-point value too large to represent",
         "ARITH OVERFLOW {floating-point value too large to represent}"},
        {"exp(-1000)", "floating-point value too small to represent",
         "ARITH UNDERFLOW {floating-point value too small to represent}"},
        {"1e-400", "floating-point value too small to represent",
         "ARITH UNDERFLOW {floating-point value too small to represent}"},
        {"1e-310", "floating-point value too small to represent",
         "ARITH UNDERFLOW {floating-point value too small to represent}"},
    };
    for (const CodeCase &c : cases) {
        // Set back before each case, so that a code left by the one before cannot pass for this
        // one's.
        Qel_SetVar(interp, "errorCode", "NONE", QEL_VAR_GLOBAL);
        EXPECT_EQ(expr(c.text), std::string("ERROR: ") + c.message) << c.text;
        EXPECT_EQ(errorCode(), c.errorCode) << c.text;
    }
}

TEST_F(ExprTest, HostInterfaceConversions) {
    long l = 0;
    // Fractions are cut towards zero, so 3.9 gives 3 and -3.9 gives -3 rather than -4.
    EXPECT_EQ(Qel_ExprLong(interp, "3.9", &l), QEL_OK);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(Qel_ExprLong(interp, "-3.9", &l), QEL_OK);
    EXPECT_EQ(l, -3);
    // A real number too large for a long is held at LONG_MAX instead of failing.
    EXPECT_EQ(Qel_ExprLong(interp, "1e300", &l), QEL_OK);
    EXPECT_EQ(l, LONG_MAX);
    // Hexadecimal literals may use all 32 bits. These are read as the int -1, and the sign is kept
    // when it is widened to long.
    EXPECT_EQ(Qel_ExprLong(interp, "0xffffffff", &l), QEL_OK);
    EXPECT_EQ(l, -1);
    EXPECT_EQ(Qel_ExprLong(interp, "1 ? \"yes\" : \"no\"", &l), QEL_ERROR);
    EXPECT_STREQ(interp->resultString, "expression didn't have numeric value");

    double d = 0;
    // The conversion comes after the evaluation: 7/2 is an integer division giving 3, which then
    // becomes 3.0. One real operand makes the whole division real.
    EXPECT_EQ(Qel_ExprDouble(interp, "7/2", &d), QEL_OK);
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(Qel_ExprDouble(interp, "7/2.0", &d), QEL_OK);
    EXPECT_EQ(d, 3.5);
    EXPECT_EQ(Qel_ExprDouble(interp, "{x}", &d), QEL_ERROR);
    EXPECT_STREQ(interp->resultString, "expression didn't have numeric value");

    int b = -1;
    struct BoolCase {
        const char *text;
        int code;
        int value;
    };
    // Any nonzero number is true, and strings are accepted if they are boolean words, whatever
    // their case. The failing case stands last because its message is checked after the loop.
    const BoolCase bools[] = {
        {"1", QEL_OK, 1},        {"0.0", QEL_OK, 0},  {"-2", QEL_OK, 1},
        {"{yes}", QEL_OK, 1},    {"{off}", QEL_OK, 0}, {"\"True\"", QEL_OK, 1},
        {"{abc}", QEL_ERROR, 0},
    };
    for (const BoolCase &c : bools) {
        // Set to a value that no case expects, so a call that reports success without storing
        // anything is caught.
        b = -1;
        EXPECT_EQ(Qel_ExprBoolean(interp, c.text, &b), c.code) << c.text;
        if (c.code == QEL_OK) {
            EXPECT_EQ(b, c.value) << c.text;
        }
    }
    EXPECT_STREQ(interp->resultString, "expected boolean value but got \"abc\"");
}

// Called by the host, an expression ends as the same expression evaluated by a
// script does: a return, break or continue in a bracketed script ends it with that
// code, and the host then gets what evaluating `expr` at the top gives, whether
// the rest of the text could be parsed or not. Empty brackets give an empty operand.
TEST_F(ExprTest, HostCallsEndAsTheSameExpressionInAScript) {
    const char *texts[] = {
        "[]", "[ ; ]", "[] == {}", "[]]", "[[return]", "[[break]", "[[continue]", "[[error x]",
        "[[set a 1]", "[return]+1", "1+[break]", "[return 5] + 1", "1 + [[return 5]",
        "[list [return 7] {x}y] + 1", "[return 2]*[return 3]", "[return 1] && 0",
        "[return -code 7 x]", "[return 0x10]", "[return nan]", "[expr {[return 4]}]+1",
        "\"[c \"[return]]\"", "\"x[list [return 4]", "\"[c \"[set a 1]]\"",
    };
    for (const char *text : texts) {
        // The script's own outcome serves as the expected value, so the table needs no results. It
        // is copied to a string because the next call replaces the interpreter's result.
        int scriptCode = Qel_Eval(interp, ("expr {" + std::string(text) + "}").c_str());
        std::string scriptResult = interp->resultString;
        EXPECT_EQ(Qel_ExprString(interp, text), scriptCode) << text;
        EXPECT_EQ(interp->resultString, scriptResult) << text;
        // The typed calls are compared for failing texts alone. A successful result may be a
        // string that is no number, and then they rightly give a different answer.
        if (scriptCode != QEL_ERROR) continue;
        long l = 0;
        double d = 0;
        int b = -1;
        EXPECT_EQ(Qel_ExprLong(interp, text, &l), QEL_ERROR) << text;
        EXPECT_EQ(interp->resultString, scriptResult) << text;
        EXPECT_EQ(Qel_ExprDouble(interp, text, &d), QEL_ERROR) << text;
        EXPECT_EQ(Qel_ExprBoolean(interp, text, &b), QEL_ERROR) << text;
        EXPECT_EQ(interp->resultString, scriptResult) << text;
    }
    long l = 0;
    // The return ends the whole expression with its own value: the answer is 21 and not 42,
    // although the bracket is never closed. In the same way "[return 5] + 1" gives 5.
    EXPECT_EQ(Qel_ExprLong(interp, "2 * [[return 21]", &l), QEL_OK);
    EXPECT_EQ(l, 21);
    EXPECT_EQ(Qel_ExprLong(interp, "[return 5] + 1", &l), QEL_OK);
    EXPECT_EQ(l, 5);
    int b = -1;
    // An empty operand is a valid string, so the expression itself succeeds and the failure comes
    // from the conversion to a boolean.
    EXPECT_EQ(Qel_ExprBoolean(interp, "[]", &b), QEL_ERROR);
    EXPECT_STREQ(interp->resultString, "expected boolean value but got \"\"");
    // Within a command the codes reach the command unchanged.
    Qel_CreateCommand(interp, "hostexpr", [](void *, Qel_Interp *ip, int, const char *argv[]) {
        return Qel_ExprString(ip, argv[1]);
    }, nullptr, nullptr);
    // catch reports 2 for the return and 3 for the break. At the top level these would have been
    // turned into a plain result and an error.
    EXPECT_EQ(Qel_Eval(interp, "list [catch {hostexpr {[return 5]+1}} m] $m "
                               "[catch {hostexpr {1+[[break]}} m] $m"), QEL_OK);
    EXPECT_STREQ(interp->resultString, "2 5 3 {}");
    // The evaluation flags the host set are the expression's, as they are a script's.
    Qel_AllowExceptions(interp);
    EXPECT_EQ(Qel_ExprString(interp, "[break]"), QEL_BREAK);
}

// The client data holds the index of the argument to return, not an address. Passing the argument
// back with its kind shows what the conversion made of it.
int Echo(void *data, Qel_Interp *, Qel_MathValue *args, Qel_MathValue *result) {
    *result = args[reinterpret_cast<intptr_t>(data)];
    return QEL_OK;
}

// Fails with a message of its own, which has to reach the caller unchanged.
int Refuse(void *, Qel_Interp *interp, Qel_MathValue *, Qel_MathValue *) {
    Qel_SetResult(interp, const_cast<char *>("refused"), QEL_RESULT_STATIC);
    return QEL_ERROR;
}

int Seven(void *, Qel_Interp *, Qel_MathValue *, Qel_MathValue *result) {
    // The kind has to be set along with the value, as it tells the evaluator which member to read.
    result->kind = QEL_MATH_INT;
    result->intValue = 7;
    return QEL_OK;
}

TEST_F(ExprTest, HostMathFunctionsConvertTheirArguments) {
    // The first parameter is converted to an integer, so 2.9 becomes 2 and -2.9 becomes -2. The
    // second is converted to a real, so 2 comes back as 2.0. The third keeps the kind it arrives
    // with.
    Qel_MathKind kinds[] = {QEL_MATH_INT, QEL_MATH_DOUBLE, QEL_MATH_EITHER};
    Qel_CreateMathFunc(interp, "first", 3, kinds, Echo, reinterpret_cast<void *>(0));
    Qel_CreateMathFunc(interp, "second", 3, kinds, Echo, reinterpret_cast<void *>(1));
    Qel_CreateMathFunc(interp, "third", 3, kinds, Echo, reinterpret_cast<void *>(2));
    Qel_CreateMathFunc(interp, "refuse", 0, nullptr, Refuse, nullptr);
    Qel_CreateMathFunc(interp, "seven", 0, nullptr, Seven, nullptr);
    check({
                 {"first(2.9, 1, 1)", "2"},
                 {"first(-2.9, 1, 1)", "-2"},
                 {"second(1, 2, 3)", "2.0"},
                 {"third(1, 2, 3)", "3"},
                 {"third(1, 2, 3.5)", "3.5"},
                 {"first(1, 2)", "ERROR: too few arguments for math function"},
                 {"first(1, 2", "ERROR: syntax error in expression \"first(1, 2\""},
                 {"first(1, {x}, 3)", "ERROR: argument to math function didn't have numeric value"},
                 {"refuse()", "ERROR: refused"},
                 {"seven() * 2", "14"},
                 {"seven ( ) + 1", "8"},
                 {"seven(1)", "ERROR: syntax error in expression \"seven(1)\""},
                 {"Seven()", "ERROR: unknown math function \"Seven\""},
                 {"seven", "ERROR: syntax error in expression \"seven\""},
    });
    // Without arguments a function reads exactly one token after "(".
    noteLog.clear();
    // The token after "(" is [note a], which is run, and since it is not ")" the call is refused
    // before [note b].
    EXPECT_EQ(expr("seven([note a] + [note b])"),
              "ERROR: syntax error in expression \"seven([note a] + [note b])\"");
    EXPECT_EQ(noteLog, "a");
}

TEST_F(ExprTest, FunctionsAreLookedUpWhenTheCallRuns) {
    // The same text, cached once, meets each definition as it stands.
    const char *text = "[defmath later 2; concat 0] + later(1, 2)";
    EXPECT_EQ(expr("later(1, 2)"), "ERROR: unknown math function \"later\"");
    // The left operand defines the function and yields 0, and the call comes later, so the lookup
    // finds it: 0 + (1 + 2) = 3. Looking it up while parsing would have failed.
    EXPECT_EQ(expr(text), "3");
    Qel_Eval(interp, "defmath later 1");
    EXPECT_EQ(expr("later(1, 2)"), "ERROR: too many arguments for math function");
    // With no parameters left, an argument is no longer one too many but a syntax error.
    Qel_Eval(interp, "defmath later 0");
    EXPECT_EQ(expr("later(1, 2)"), "ERROR: syntax error in expression \"later(1, 2)\"");
    // Running the text defines the function with two parameters again before the call, so it works
    // despite the definition just above.
    EXPECT_EQ(expr(text), "3");
    // Counts are cut to five arguments.
    Qel_Eval(interp, "defmath many 9");
    EXPECT_EQ(expr("many(1,2,3,4,5)"), "15");
    EXPECT_EQ(expr("many(1,2,3,4,5,6)"), "ERROR: too many arguments for math function");
}

TEST_F(ExprTest, MathFunctionsReportErrorsWhenTheHostUnmasksFloatingPointTraps) {
    // With traps enabled, a floating-point exception raises a signal that would end the process.
    // The functions therefore have to hold the traps off while they compute and report the error
    // as a message.
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    std::string pole = expr("log(0)");
    std::string domain = expr("sqrt(-1)");
    std::string overflow = expr("exp(1000)");
    // The traps are masked again before anything is compared, so a failure below is reported under
    // the normal floating-point state. The results were copied to strings for that purpose.
    fedisableexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(pole, "ERROR: floating-point value too large to represent");
    EXPECT_EQ(domain, "ERROR: domain error: argument not in valid range");
    EXPECT_EQ(overflow, "ERROR: floating-point value too large to represent");
}

// Defined before the first expression has run, the host's `sin` gives way to the builtin. Defined
// again afterwards, it replaces the builtin and stays.
TEST_F(ExprTest, BuiltinsReplaceEarlierHostFunctionsOfTheirNames) {
    Qel_CreateMathFunc(interp, "sin", 0, nullptr, Seven, nullptr);
    EXPECT_EQ(expr("sin(0)"), "0.0");
    Qel_CreateMathFunc(interp, "sin", 0, nullptr, Seven, nullptr);
    EXPECT_EQ(expr("sin()"), "7");
}

TEST_F(ExprTest, DeepNestingFailsCleanly) {
    // Far deeper than recursion without a limit could go on an ordinary stack. Parentheses, unary
    // operators, calls and conditionals each nest in their own way, so each needs to be stopped.
    const int depth = 200000;
    const std::string deep = "expression nested too deeply";
    EXPECT_EQ(expr(std::string(depth, '(') + "1" + std::string(depth, ')')), "ERROR: " + deep);
    EXPECT_EQ(expr(std::string(depth, '-') + "1"), "ERROR: " + deep);
    EXPECT_EQ(expr(std::string(depth, '!') + "1"), "ERROR: " + deep);
    std::string calls;
    for (int i = 0; i < depth; i++) calls += "abs(";
    EXPECT_EQ(expr(calls + "1"), "ERROR: " + deep);
    std::string chain;
    for (int i = 0; i < depth; i++) chain += "1?";
    EXPECT_EQ(expr(chain + "1"), "ERROR: " + deep);
    // Within the limit the same shapes work, and deep stacks need no inline space.
    EXPECT_EQ(expr(std::string(900, '(') + "1" + std::string(900, ')')), "1");
    std::string sums;
    // Each of the 400 sums waits for the parenthesis after it, so 400 left operands are pending at
    // once. With the innermost 1 they add up to 401.
    for (int i = 0; i < 400; i++) sums += "1+(";
    EXPECT_EQ(expr(sums + "1" + std::string(400, ')')), "401");
    // Expressions nested through brackets meet the evaluator's own limit.
    std::string nested = "1";
    // 1200 nested evaluations pass the default recursion limit of 1000 before the nesting of any
    // single expression matters.
    for (int i = 0; i < 1200; i++) nested = "[expr {" + nested + "}]";
    EXPECT_EQ(expr(nested), "ERROR: too many nested calls to Qel_Eval (infinite loop?)");
}

TEST_F(ExprTest, HugeAndNonFiniteNumbersFailCleanly) {
    // An infinity may appear along the way, as in 1e308 * 10 > 1, but not as the final value.
    // Infinity minus infinity is not a number and is reported as a domain error. Comparisons
    // follow IEEE rules, where NaN differs even from itself. The long fraction prints with six
    // digits.
    check({
                 {std::string(100000, '9'), "ERROR: integer value too large to represent"},
                 {"0x" + std::string(1000, 'f'), "ERROR: integer value too large to represent"},
                 {"0." + std::string(100000, '1'), "0.111111"},
                 {"1e999999999999", "ERROR: floating-point value too large to represent"},
                 {"inf", "ERROR: floating-point value too large to represent"},
                 {"-inf", "ERROR: floating-point value too large to represent"},
                 {"{nan}", "ERROR: domain error: argument not in valid range"},
                 {"1e308 * 10 - 1e308 * 10", "ERROR: domain error: argument not in valid range"},
                 {"1e308 * 10 > 1", "1"},
                 {"{nan} == {nan}", "0"},
                 {"{nan} != {nan}", "1"},
                 {"sin(1e308 * 10)", "ERROR: domain error: argument not in valid range"},
                 {"int(1e308 * 10)", "ERROR: integer value too large to represent"},
                 {"int({nan})", "ERROR: domain error: argument not in valid range"},
                 {"round({nan})", "ERROR: domain error: argument not in valid range"},
                 {"abs(-2147483647)", "2147483647"},
    });
}

TEST_F(ExprTest, CachedFormsSurviveTheCacheBeingEmptiedWhileTheyRun) {
    // `flood` evaluates enough distinct expressions to empty the cache.
    Qel_CreateCommand(
        interp, "flood",
        [](void *, Qel_Interp *interp, int, const char *[]) {
            // Each number makes a different text, so none of them is answered from the cache.
            for (int i = 0; i < 5000; i++) {
                std::string text = std::to_string(i) + " + 1";
                if (Qel_ExprString(interp, text.c_str()) != QEL_OK) return QEL_ERROR;
            }
            // Replaces the last sum with a value that the waiting conditional takes as true.
            Qel_SetResult(interp, const_cast<char *>("1"), QEL_RESULT_STATIC);
            return QEL_OK;
        },
        nullptr, nullptr);
    // The cache is emptied while the condition is still being evaluated, and the branches are
    // needed afterwards. The parsed form must therefore live until its own evaluation ends. The
    // second call meets a cache that no longer holds the text as it was.
    EXPECT_EQ(expr("[flood] ? {kept} : {other}"), "kept");
    EXPECT_EQ(expr("[flood] ? {kept} : {other}"), "kept");
}

TEST_F(ExprTest, LongStringsAndManyOperands) {
    std::string big(5000, 'x');
    set("big", big.c_str());
    EXPECT_EQ(expr("$big"), big);
    EXPECT_EQ(expr("$big == \"" + big + "\""), "1");
    std::string sum = "0";
    // The operands stand side by side rather than nested, so the depth limit does not apply. Each
    // addition finishes before the next operand is read.
    for (int i = 0; i < 20000; i++) sum += " + [note 1]";
    EXPECT_EQ(expr(sum), "20000");
}

}  // namespace
