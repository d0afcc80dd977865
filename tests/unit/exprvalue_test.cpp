// Expressions over values: the compiled form found by the value that holds the
// text, operands read through what a value keeps of its reading (after the laxer
// integer rule of the commands has read it too), and results handed back as values.
// Host command: `take` returns the value the test left in `taken`.
#include "qel.h"
#include "core/core.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Value *taken;

int TakeCmd(void *, Qel_Interp *interp, int, const char *[]) {
    QelSetResultValue(interp, taken);
    return QEL_OK;
}

struct ExprValueFixture : ::testing::Test {
    Qel_Interp *interp = Qel_CreateInterp();
    ExprValueFixture() { Qel_CreateCommand(interp, "take", TakeCmd, nullptr, nullptr); }
    ~ExprValueFixture() override { Qel_DeleteInterp(interp); }

    // The value of `text` as a value's text, or "ERROR: " and the message.
    std::string evaluate(Value *text) {
        Value *result = nullptr;
        if (QelAsInterp(interp)->expressions.evaluate(interp, text, &result) != QEL_OK) {
            return std::string("ERROR: ") + interp->resultString;
        }
        std::string answer(QelValueText(result), QelValueLength(result));
        QelReleaseValueHold(result);
        return answer;
    }
    std::string evaluate(const char *text) {
        Value *value = QelNewTextValue(text);
        QelHoldValue(value);
        std::string answer = evaluate(value);
        QelReleaseValueHold(value);
        return answer;
    }
};

TEST_F(ExprValueFixture, AValueIsReadByTheExpressionRulesWhateverReadItBefore) {
    const std::string nonNumeric = "ERROR: can't use non-numeric string as operand of \"+\"";
    struct Case {
        const char *text;
        const char *plusOne;         // [take] + 1
        const char *appendedPlusOne; // [take] + 1 once "0" is appended
    } cases[] = {
        {"0x1f", "32", "497"},
        {" 12", "13", "121"},
        {"12 ", nonNumeric.c_str(), nonNumeric.c_str()},
        {"--5", nonNumeric.c_str(), nonNumeric.c_str()},
        {"08", "9.0", "81.0"},
        {"007", "8", "57"},
        {"1e3", "1001.0", "1e+30"},
        {"abc", nonNumeric.c_str(), nonNumeric.c_str()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        taken = QelNewTextValue(c.text);
        QelHoldValue(taken);
        int number;
        double real;
        QelGetIntFromValue(nullptr, taken, &number);
        QelGetDoubleFromValue(nullptr, taken, &real);
        EXPECT_EQ(evaluate("[take] + 1"), c.plusOne);
        EXPECT_EQ(evaluate("[take] + 1"), c.plusOne); // read from what the value kept
        ASSERT_FALSE(QelIsShared(taken));
        ASSERT_TRUE(QelAppendToValue(taken, "0", 1));
        EXPECT_EQ(evaluate("[take] + 1"), c.appendedPlusOne);
        QelReleaseValueHold(taken);
    }
}

TEST_F(ExprValueFixture, TheCompiledFormFollowsTheTextNotTheValue) {
    Qel_SetVar(interp, "x", "5", 0);
    Value *first = QelNewTextValue("$x * 2");
    Value *second = QelNewTextValue("$x * 2");
    QelHoldValue(first);
    QelHoldValue(second);
    EXPECT_EQ(evaluate(first), "10");
    EXPECT_EQ(evaluate(second), "10");
    // The cache holds the value it found the text by: a writer must copy it.
    Value *slot = first;
    QelHoldValue(slot);
    Value *changed = QelUnshared(&slot);
    EXPECT_NE(changed, first);
    QelSetValueText(changed, "$x * 3", 6);
    EXPECT_EQ(evaluate(changed), "15");
    EXPECT_EQ(evaluate(first), "10");
    // A text that is compiled once and then only ever found by a new value.
    for (int i = 0; i < 100; i++) ASSERT_EQ(evaluate("$x * 2"), "10");
    Qel_SetVar(interp, "x", "abc", 0);
    EXPECT_EQ(evaluate(second), "ERROR: can't use non-numeric string as operand of \"*\"");
    QelReleaseValueHold(slot);
    QelReleaseValueHold(first);
    QelReleaseValueHold(second);
}

TEST_F(ExprValueFixture, ResultsAreValuesInTheirOwnForm) {
    Value *text = QelNewTextValue("6 * 7");
    QelHoldValue(text);
    Value *result = nullptr;
    ASSERT_EQ(QelAsInterp(interp)->expressions.evaluate(interp, text, &result), QEL_OK);
    EXPECT_EQ(result->forms & (VALUE_HAS_INT | VALUE_HAS_TEXT), VALUE_HAS_INT);
    EXPECT_EQ(result->intValue, 42);
    QelReleaseValueHold(result);
    QelReleaseValueHold(text);

    Qel_SetVar(interp, "qel_precision", "4", QEL_VAR_GLOBAL);
    EXPECT_EQ(evaluate("1 / 3.0"), "0.3333");
    EXPECT_EQ(evaluate("{007}"), "7");
    int truth = -1;
    Value *condition = QelNewTextValue("{yes}");
    QelHoldValue(condition);
    EXPECT_EQ(QelAsInterp(interp)->expressions.evaluateBoolean(interp, condition, &truth), QEL_OK);
    EXPECT_EQ(truth, 1);
    QelReleaseValueHold(condition);
}

}  // namespace
