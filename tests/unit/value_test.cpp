// Values: counted bytes, the forms made on demand and kept until a change, sharing
// and copying before a write, and the result held as a value.
#include "qel.h"
#include "core/core.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test gets a fresh interpreter, which receives the messages of failed conversions.
struct ValueFixture : ::testing::Test {
    Qel_Interp *interp = Qel_CreateInterp();
    ~ValueFixture() override { Qel_DeleteInterp(interp); }
};

// Built from the pointer and the length, so a NUL inside the value does not cut the text short.
std::string TextOf(Value *value) { return {QelValueText(value), QelValueLength(value)}; }

TEST_F(ValueFixture, KeepsEveryByteAndTheExactText) {
    const char bytes[] = {'a', '\0', 'b'};
    Value *value = QelNewValue(bytes, 3);
    // A test holds a value for as long as it uses it; the matching release gives it up.
    QelHoldValue(value);
    EXPECT_EQ(TextOf(value), std::string(bytes, 3));
    QelReleaseValueHold(value);

    Value *octal = QelNewTextValue("007");
    QelHoldValue(octal);
    int number = 0;
    ASSERT_EQ(QelGetIntFromValue(interp, octal, &number), QEL_OK);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(TextOf(octal), "007"); // the integer form never rewrites the text
    QelReleaseValueHold(octal);
}

TEST_F(ValueFixture, MakesTextFromNumbersAndListsOnDemand) {
    Value *number = QelNewIntValue(-42);
    QelHoldValue(number);
    EXPECT_EQ(TextOf(number), "-42");
    // The three elements cover a number whose text is made on demand, a text that needs braces
    // because of its space, and an empty one, which must appear as {}.
    Value *items[] = {number, QelNewTextValue("a b"), QelEmptyValue()};
    Value *list = QelNewListValue(3, items);
    QelHoldValue(list);
    EXPECT_EQ(TextOf(list), "-42 {a b} {}");
    // The list has its own hold on its elements, so the number is released separately by the test.
    QelReleaseValueHold(list);
    QelReleaseValueHold(number);
}

TEST_F(ValueFixture, ListFormIsKeptUntilTheTextChanges) {
    Value *value = QelNewTextValue("x {y z}");
    QelHoldValue(value);
    ValueList *first = nullptr, *again = nullptr;
    ASSERT_EQ(QelGetListFromValue(interp, value, &first), QEL_OK);
    ASSERT_EQ(QelGetListFromValue(interp, value, &again), QEL_OK);
    // The same pointer twice means that the second call returned the kept form instead of parsing
    // the text again.
    EXPECT_EQ(first, again);
    ASSERT_EQ(first->count, 2u);
    EXPECT_EQ(TextOf(first->items[1]), "y z");

    // The text becomes "x {y z} {", which is no longer a list. The append discards the old list
    // form, so first must not be used again until it has been fetched anew.
    ASSERT_TRUE(QelAppendToValue(value, " {", 2));
    EXPECT_FALSE(value->forms & VALUE_HAS_LIST);
    EXPECT_EQ(QelGetListFromValue(interp, value, &first), QEL_ERROR);
    EXPECT_STREQ(interp->resultString, "unmatched open brace in list");
    QelReleaseValueHold(value);
}

TEST_F(ValueFixture, RealAndListFormShareTheirRoom) {
    // A value can keep a real or a list form, but not both at once. The test moves from real to
    // list, then asks for the real again and checks that the list form stays in place.
    Value *value = QelNewTextValue("1.5");
    QelHoldValue(value);
    double real = 0;
    ASSERT_EQ(QelGetDoubleFromValue(interp, value, &real), QEL_OK);
    ValueList *list = nullptr;
    ASSERT_EQ(QelGetListFromValue(interp, value, &list), QEL_OK); // drops the real
    EXPECT_FALSE(value->forms & VALUE_HAS_DOUBLE);
    ASSERT_EQ(QelGetDoubleFromValue(interp, value, &real), QEL_OK); // read, not kept
    EXPECT_EQ(real, 1.5);
    EXPECT_FALSE(value->forms & VALUE_HAS_DOUBLE);
    ASSERT_EQ(QelGetListFromValue(interp, value, &list), QEL_OK);
    ASSERT_EQ(list->count, 1u);
    EXPECT_EQ(TextOf(list->items[0]), "1.5");
    QelReleaseValueHold(value);
}

TEST_F(ValueFixture, NumberHoldingANulIsNoNumber) {
    // A parser that stopped at the NUL would accept "5" or "2.5"; the counted length must make the
    // whole value fail. The real flag chooses which conversion is tried.
    struct Case {
        std::string bytes;
        bool real;
    } cases[] = {
        {std::string("5\0", 2), false},
        {std::string("\0", 1), false},
        {std::string("2.5\0x", 5), true},
    };
    for (const Case &c : cases) {
        Value *value = QelNewValue(c.bytes.data(), c.bytes.size());
        QelHoldValue(value);
        int number;
        double real;
        int code = c.real ? QelGetDoubleFromValue(interp, value, &real)
                          : QelGetIntFromValue(interp, value, &number);
        EXPECT_EQ(code, QEL_ERROR) << c.bytes;
        std::string what = c.real ? "floating-point number" : "integer";
        // Compared through the result value, because resultString read as a C string would end at
        // the NUL that the message repeats.
        EXPECT_EQ(TextOf(QelGetResultValue(interp)), "expected " + what + " but got \"" + c.bytes + "\"");
        QelReleaseValueHold(value);
    }
}

TEST_F(ValueFixture, WritersCopyASharedValue) {
    Value *shared = QelNewTextValue("abc");
    Value *a = nullptr, *b = nullptr;
    QelAssignValue(&a, shared);
    QelAssignValue(&b, shared);
    // Both a and b hold the value, so b is given a copy of its own and a keeps the original.
    Value *mine = QelUnshared(&b);
    EXPECT_NE(mine, shared);
    ASSERT_TRUE(QelAppendToValue(mine, "def", 3));
    EXPECT_EQ(TextOf(a), "abc");
    EXPECT_EQ(TextOf(b), "abcdef");
    EXPECT_EQ(QelUnshared(&b), mine); // now nobody else holds it
    // Assigning null gives up what the pointer held.
    QelAssignValue(&a, nullptr);
    QelAssignValue(&b, nullptr);
}

TEST_F(ValueFixture, TakesItsOwnBytes) {
    Value *value = QelNewTextValue("a long text held outside the value itself");
    QelHoldValue(value);
    // The source lies inside the buffer being replaced: offset 2 and 4 bytes give "long". The
    // bytes must be moved before the old buffer is freed.
    QelSetValueText(value, value->text + 2, 4); // into the inline storage
    EXPECT_EQ(TextOf(value), "long");
    // Each append doubles the text from its own bytes, 4 to 8, 16 and then 32. When the buffer has
    // to grow, the source still points into the old one.
    ASSERT_TRUE(QelAppendToValue(value, value->text, 4));
    ASSERT_TRUE(QelAppendToValue(value, value->text, 8));
    ASSERT_TRUE(QelAppendToValue(value, value->text, 16));
    EXPECT_EQ(TextOf(value), "longlonglonglonglonglonglonglong");
    // Bytes 4 to 23 of the 32 are "long" five times, again taken from the value's own text.
    QelSetValueText(value, value->text + 4, 20); // a bigger buffer than it has
    EXPECT_EQ(TextOf(value), "longlonglonglonglong");
    QelReleaseValueHold(value);
}

TEST_F(ValueFixture, AppendedElementsJoinTheList) {
    Value *list = QelNewTextValue("a");
    QelHoldValue(list);
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(QelAppendElementToValue(interp, list, QelNewTextValue("b c")), QEL_OK);
    }
    ValueList *elements = nullptr;
    ASSERT_EQ(QelGetListFromValue(interp, list, &elements), QEL_OK);
    // The starting text "a" counts as the first element, and the 100 appended ones follow it.
    EXPECT_EQ(elements->count, 101u);
    // Each appended value is a single element, so its text is braced and not split at the space.
    EXPECT_EQ(TextOf(list).substr(0, 14), "a {b c} {b c} ");
    QelReleaseValueHold(list);
}

TEST_F(ValueFixture, ResultValueIsSeenAsTextAndDroppedByTextCalls) {
    QelSetIntResultValue(interp, 12);
    EXPECT_STREQ(interp->resultString, "12");
    Value *result = QelGetResultValue(interp);
    int number = 0;
    ASSERT_EQ(QelGetIntFromValue(interp, result, &number), QEL_OK);
    EXPECT_EQ(number, 12);

    // Appending text turns the integer result 12 into the text "123"; the value fetched afterwards
    // must show that and not the old number.
    Qel_AppendResult(interp, "3", nullptr);
    EXPECT_STREQ(interp->resultString, "123");
    EXPECT_EQ(TextOf(QelGetResultValue(interp)), "123");
    Qel_SetResult(interp, const_cast<char *>("static"), QEL_RESULT_STATIC);
    EXPECT_EQ(TextOf(QelGetResultValue(interp)), "static");
}

}  // namespace
