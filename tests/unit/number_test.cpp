// Reading integers, reals and booleans, and printing reals under qel_precision.
#include "qel.h"
#include "core/core.h"
#include "vars/vars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Each test gets its own interpreter, so results, error codes and the precision variable do not
// carry over.
struct NumberTest : ::testing::Test {
    Qel_Interp *interp = Qel_CreateInterp();
    ~NumberTest() override { Qel_DeleteInterp(interp); }

    std::string Print(double value) {
        // Room for the longest text at 17 digits: "-2.2250738585072014e-308" is 24 characters,
        // plus the terminator.
        char buffer[25];
        Qel_PrintDouble(interp, value, buffer);
        return buffer;
    }
    std::string ErrorCode() {
        const char *code = Qel_GetVar(interp, "errorCode", QEL_VAR_GLOBAL);
        // Qel_GetVar gives null for an unset variable, from which a std::string must not be built.
        return code ? code : "";
    }
};

TEST_F(NumberTest, ReadsIntegers) {
    // A leading 0 means octal and 0x means hex, so "017" is 15. Magnitudes up to 2^32 - 1 are
    // accepted and kept as 32 bits: "4294967295" becomes -1 and its negative becomes 1. After a
    // minus sign the rest is read as a number of its own, with spaces and sign, which is how "- 5"
    // gives -5 and "--5" gives 5.
    struct Case {
        const char *text;
        int value;
    } cases[] = {
        {"  12  ", 12},         {"0x1F", 31},          {"0X1f", 31},
        {"017", 15},            {"-017", -15},         {"+5", 5},
        {"0", 0},               {"-0", 0},             {"\t7\n", 7},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", -2147483647 - 1},   // 32 bits: magnitudes past 2^31 wrap
        {"4294967295", -1},     {"-4294967295", 1},    {"0xffffffff", -1},
        {"037777777777", -1},   {"- 5", -5},           {"--5", 5},
        {"-+5", -5},            {"00", 0},
    };
    for (const auto &c : cases) {
        // A starting value that no case expects, so a conversion that stores nothing is noticed.
        int value = 12345;
        Qel_ResetResult(interp);
        EXPECT_EQ(Qel_GetInt(interp, c.text, &value), QEL_OK) << c.text << ": "
                                                              << interp->resultString;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST_F(NumberTest, RejectsNonIntegers) {
    // "08" fails because the leading 0 selects octal, where 8 is not a digit; "0x" has no digits
    // at all. The byte "\xff" is negative where char is signed, so character tests must not use it
    // directly as an index.
    const char *texts[] = {"", " ", "3x", "08", "0x1g", "1 2", "x", "-", "+", "0x", "0xx", "1.0",
                           "\xff"};
    for (const char *text : texts) {
        int value = 12345;
        Qel_ResetResult(interp);
        EXPECT_EQ(Qel_GetInt(interp, text, &value), QEL_ERROR) << text;
        EXPECT_EQ(std::string(interp->resultString),
                  std::string("expected integer but got \"") + text + "\"");
        // A failed conversion leaves the caller's variable as it was.
        EXPECT_EQ(value, 12345);
    }
}

// The limit is 32 bits on every host, whatever the host's unsigned long holds.
TEST_F(NumberTest, IntegerOverflowIsAnArithmeticError) {
    // 4294967296 is 2^32, the first magnitude refused, and the hex and octal entries are the same
    // number. 18446744073709551615 fits a 64-bit unsigned long, so the host's own range check
    // would let it through; the last entry is too large even for that.
    const char *texts[] = {"4294967296", "-4294967296", "0x100000000", "040000000000",
                           "18446744073709551615", "99999999999999999999999"};
    for (const char *text : texts) {
        int value = 12345;
        Qel_ResetResult(interp);
        ASSERT_EQ(Qel_GetInt(interp, text, &value), QEL_ERROR) << text;
        EXPECT_STREQ(interp->resultString, "integer value too large to represent");
        EXPECT_EQ(ErrorCode(), "ARITH IOVERFLOW {integer value too large to represent}");
        EXPECT_EQ(value, 12345);
    }
}

// With a null interpreter there is nowhere to put a message, so the return code alone reports the
// failure.
TEST(NumberNoInterp, ConversionsWorkWithoutAnInterpreter) {
    int i = 0;
    double d = 0;
    EXPECT_EQ(Qel_GetInt(nullptr, "42", &i), QEL_OK);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(Qel_GetInt(nullptr, "4x", &i), QEL_ERROR);
    EXPECT_EQ(Qel_GetInt(nullptr, "4294967296", &i), QEL_ERROR);
    EXPECT_EQ(Qel_GetDouble(nullptr, "1e999", &d), QEL_ERROR);
    EXPECT_EQ(Qel_GetDouble(nullptr, "x", &d), QEL_ERROR);
    EXPECT_EQ(Qel_GetBoolean(nullptr, "o", &i), QEL_ERROR);
}

TEST_F(NumberTest, ReadsReals) {
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {"1e3", 1000.0}, {" 2.5 ", 2.5}, {"-.5", -0.5}, {"7", 7.0}, {"1.5E-2", 0.015},
        {"+3.", 3.0},
    };
    for (const auto &c : cases) {
        double value = -1;
        EXPECT_EQ(Qel_GetDouble(interp, c.text, &value), QEL_OK) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    // "1e" has an exponent without digits. "- 1" is refused here, although the integer reader
    // accepts a space after the sign.
    const char *bad[] = {"abc", "", "1.5x", "1e", "- 1"};
    for (const char *text : bad) {
        double value = -1;
        Qel_ResetResult(interp);
        EXPECT_EQ(Qel_GetDouble(interp, text, &value), QEL_ERROR) << text;
        EXPECT_EQ(std::string(interp->resultString),
                  std::string("expected floating-point number but got \"") + text + "\"");
    }
}

TEST_F(NumberTest, RealOverflowIsAnArithmeticError) {
    double value = -1;
    Qel_ResetResult(interp);
    ASSERT_EQ(Qel_GetDouble(interp, "1e999", &value), QEL_ERROR);
    EXPECT_STREQ(interp->resultString, "floating-point value too large to represent");
    EXPECT_EQ(ErrorCode(), "ARITH OVERFLOW {floating-point value too large to represent}");
    Qel_ResetResult(interp);
    ASSERT_EQ(Qel_GetDouble(interp, "1e-999", &value), QEL_ERROR);
    EXPECT_STREQ(interp->resultString, "floating-point value too small to represent");
    // Neither failure stores anything: a number that is too small is an error and does not quietly
    // become 0.
    EXPECT_EQ(value, -1);
}

// Words match in any case and may be shortened as long as they stay unambiguous: "of" can only be
// off, but "o" could be on or off. Unlike numbers, surrounding spaces are refused.
TEST_F(NumberTest, ReadsBooleans) {
    struct Case {
        const char *text;
        int value;
    } cases[] = {
        {"0", 0},   {"1", 1},    {"y", 1},     {"Ye", 1},   {"YES", 1},  {"n", 0},
        {"No", 0},  {"t", 1},    {"TRUE", 1},  {"f", 0},    {"false", 0}, {"on", 1},
        {"of", 0},  {"oFF", 0},
    };
    for (const auto &c : cases) {
        int value = -1;
        EXPECT_EQ(Qel_GetBoolean(interp, c.text, &value), QEL_OK) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    const char *bad[] = {"o", "2", " 1", "1 ", "00", "", "yess", "onn", "offf", "truest",
                         "falsehood", "x"};
    for (const char *text : bad) {
        int value = -1;
        Qel_ResetResult(interp);
        EXPECT_EQ(Qel_GetBoolean(interp, text, &value), QEL_ERROR) << text;
        EXPECT_EQ(std::string(interp->resultString),
                  std::string("expected boolean value but got \"") + text + "\"");
        EXPECT_EQ(value, -1);
    }
}

// Six significant digits, with ".0" added when the text would otherwise look like an integer, so
// that it reads back as a real. 1e+20 has an exponent and needs no addition.
TEST_F(NumberTest, PrintsRealsAtTheDefaultPrecision) {
    struct Case {
        double value;
        const char *text;
    } cases[] = {
        {1.0, "1.0"}, {0.5, "0.5"}, {1e20, "1e+20"}, {123456789.0, "1.23457e+08"},
        {-3.0, "-3.0"}, {0.0, "0.0"}, {100000.0, "100000.0"}, {1.0 / 3, "0.333333"},
    };
    for (const auto &c : cases) EXPECT_EQ(Print(c.value), c.text);
    EXPECT_EQ(Print(HUGE_VAL), "inf");
    EXPECT_EQ(Print(-HUGE_VAL), "-inf");
    // The spelling of NaN differs between C libraries, so only the absence of an added ".0" is
    // checked.
    EXPECT_EQ(Print(NAN).find(".0"), std::string::npos);
}

// The precision trace, which every interpreter places on the global
// "qel_precision": Write returns the message it refused a value with, or null.
struct PrecisionTest : NumberTest {
    const char *Write(const char *value) {
        if (Qel_SetVar(interp, "qel_precision", value, QEL_VAR_GLOBAL)) return nullptr;
        // The store reports it as "can't set \"qel_precision\": MESSAGE".
        const char *message = std::strstr(interp->resultString, "\": ");
        // Skips the three characters of the separator, a quote, a colon and a space. The returned
        // text lies in the interpreter's result and is good only until that changes.
        return message ? message + 3 : interp->resultString;
    }
    const char *Value() { return Qel_GetVar(interp, "qel_precision", QEL_VAR_GLOBAL); }
};

TEST_F(PrecisionTest, WritesSetThePrintFormat) {
    ASSERT_EQ(Write("12"), nullptr);
    EXPECT_EQ(Print(1 / 3.0), "0.333333333333");
    ASSERT_EQ(Write("17"), nullptr);
    EXPECT_EQ(Print(3.0), "3.0");
    EXPECT_EQ(Print(0.1), "0.10000000000000001");
    EXPECT_EQ(Print(1e300), "1.0000000000000001e+300");
    EXPECT_EQ(Print(-2.2250738585072014e-308), "-2.2250738585072014e-308"); // the longest
    // This double cannot hold the odd last digit, and 17 digits show the value actually stored,
    // ending in 8.
    EXPECT_EQ(Print(12345678901234567.0), "12345678901234568.0");
    ASSERT_EQ(Write("1"), nullptr);
    // One digit turns 2.5 into 2, and the ".0" is then added to the rounded text.
    EXPECT_EQ(Print(2.5), "2.0");
    ASSERT_EQ(Write("+7"), nullptr);
    EXPECT_EQ(Print(1 / 3.0), "0.3333333");
}

TEST_F(PrecisionTest, ImproperValuesFailAndRestoreTheOldOne) {
    ASSERT_EQ(Write("12"), nullptr);
    // 0 and 18 lie just outside the accepted range of 1 to 17. 4294967308 is 2^32 + 12, which
    // would pass as 12 if it were cut to 32 bits.
    const char *bad[] = {"0", "18", "x", "", "12x", "12 ", "-5", "0x5", "4294967308"};
    for (const char *text : bad) {
        EXPECT_STREQ(Write(text), "improper value for precision") << text;
        EXPECT_STREQ(Value(), "12");
        // The print format has to survive the refused write as well as the variable's text.
        EXPECT_EQ(Print(1 / 3.0), "0.333333333333");
    }
}

TEST_F(PrecisionTest, UnsetRestoresSixAndKeepsWorking) {
    ASSERT_EQ(Write("3"), nullptr);
    EXPECT_EQ(Print(1 / 3.0), "0.333");
    ASSERT_EQ(Qel_UnsetVar(interp, "qel_precision", QEL_VAR_GLOBAL), QEL_OK);
    EXPECT_EQ(QelPrecTraceProc(nullptr, interp, "qel_precision", nullptr,
                               QEL_TRACE_ON_UNSET | QEL_TRACE_VAR_GONE | QEL_VAR_GLOBAL),
              nullptr);
    EXPECT_EQ(Print(1 / 3.0), "0.333333");
    // Unsetting a variable normally takes its traces with it, so this write shows that the
    // precision trace is in place again.
    ASSERT_EQ(Write("4"), nullptr);
    EXPECT_EQ(Print(1 / 3.0), "0.3333");
}

} // namespace
