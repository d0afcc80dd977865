// Dynamic strings: inline storage, growth, truncation and list elements.
#include "qel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DString : public ::testing::Test {
protected:
    void SetUp() override { Qel_DStringInit(&ds); }
    void TearDown() override { Qel_DStringFree(&ds); }
    std::string value() { return std::string(Qel_DStringValue(&ds), Qel_DStringLength(&ds)); }
    Qel_DString ds;
};

}  // namespace

TEST_F(DString, StartsEmptyInline) {
    EXPECT_EQ(ds.text, ds.inlineStorage);
    EXPECT_EQ(ds.capacity, 200);
    EXPECT_EQ(Qel_DStringLength(&ds), 0);
    EXPECT_STREQ(Qel_DStringValue(&ds), "");
}

TEST_F(DString, AppendReturnsTheTextAndCountsNegativeLengthToTheNul) {
    EXPECT_EQ(Qel_DStringAppend(&ds, "hello", -1), ds.text);
    Qel_DStringAppend(&ds, ", world!", 7);
    EXPECT_STREQ(Qel_DStringValue(&ds), "hello, world");
    EXPECT_EQ(Qel_DStringLength(&ds), 12);
}

TEST_F(DString, AppendOfZeroBytesChangesNothing) {
    Qel_DStringAppend(&ds, "abc", -1);
    Qel_DStringAppend(&ds, "xyz", 0);
    EXPECT_EQ(value(), "abc");
}

TEST_F(DString, AppendCopiesEmbeddedNuls) {
    Qel_DStringAppend(&ds, "a\0b", 3);
    EXPECT_EQ(Qel_DStringLength(&ds), 3);
    EXPECT_EQ(value(), std::string("a\0b", 3));
    EXPECT_EQ(ds.text[3], '\0');
}

TEST_F(DString, HundredNinetyNineCharactersStayInlineAndTheNextDoublesTheRequest) {
    std::string text(199, 'x');
    Qel_DStringAppend(&ds, text.c_str(), 199);
    EXPECT_EQ(ds.text, ds.inlineStorage);
    EXPECT_EQ(ds.capacity, 200);
    Qel_DStringAppend(&ds, "y", 1);
    EXPECT_NE(ds.text, ds.inlineStorage);
    EXPECT_EQ(ds.capacity, 400);
    EXPECT_EQ(value(), text + "y");
}

TEST_F(DString, GrowingCopiesTheTextAcrossEachGrowth) {
    std::string expected;
    for (int i = 0; i < 500; i++) {
        std::string piece = std::to_string(i) + ",";
        Qel_DStringAppend(&ds, piece.c_str(), -1);
        expected += piece;
    }
    EXPECT_EQ(value(), expected);
    EXPECT_GT(ds.capacity, Qel_DStringLength(&ds));
}

TEST_F(DString, AppendingItsOwnTextSurvivesGrowth) {
    Qel_DStringAppend(&ds, std::string(150, 'a').c_str(), -1);
    Qel_DStringAppend(&ds, ds.text, ds.textLength); // 300 characters: grows
    EXPECT_EQ(value(), std::string(300, 'a'));
    Qel_DStringAppend(&ds, ds.text + 100, 50);
    EXPECT_EQ(value(), std::string(350, 'a'));
}

TEST_F(DString, SetLengthTruncates) {
    Qel_DStringAppend(&ds, "abcdef", -1);
    Qel_DStringSetLength(&ds, 3);
    EXPECT_EQ(value(), "abc");
    EXPECT_STREQ(ds.text, "abc");
    Qel_DStringTrunc(&ds, 0);
    EXPECT_STREQ(ds.text, "");
    Qel_DStringAppend(&ds, "xy", -1);
    Qel_DStringSetLength(&ds, -5);
    EXPECT_EQ(Qel_DStringLength(&ds), 0);
    EXPECT_STREQ(ds.text, "");
}

TEST_F(DString, SetLengthBeyondCapacityGrowsToExactlyTheLength) {
    Qel_DStringAppend(&ds, "keep", -1);
    Qel_DStringSetLength(&ds, 199);
    EXPECT_EQ(ds.text, ds.inlineStorage);
    Qel_DStringSetLength(&ds, 500);
    EXPECT_EQ(ds.capacity, 501);
    EXPECT_EQ(Qel_DStringLength(&ds), 500);
    EXPECT_EQ(ds.text[500], '\0');
    EXPECT_EQ(std::string(ds.text, 4), "keep");
}

TEST_F(DString, FreeLeavesAnEmptyReusableString) {
    Qel_DStringAppend(&ds, std::string(1000, 'z').c_str(), -1);
    Qel_DStringFree(&ds);
    EXPECT_EQ(ds.text, ds.inlineStorage);
    EXPECT_EQ(ds.capacity, 200);
    EXPECT_EQ(Qel_DStringLength(&ds), 0);
    Qel_DStringAppend(&ds, "again", -1);
    EXPECT_EQ(value(), "again");
}

// ---- List elements ----

TEST_F(DString, AppendElementQuotesAndSeparatesElements) {
    Qel_DStringAppendElement(&ds, "a");
    Qel_DStringAppendElement(&ds, "b c");
    EXPECT_EQ(Qel_DStringAppendElement(&ds, ""), ds.text);
    EXPECT_EQ(value(), "a {b c} {}");
}

TEST_F(DString, SublistFormsOneNestedElement) {
    Qel_DStringAppend(&ds, "a", -1);
    Qel_DStringStartSublist(&ds);
    Qel_DStringAppendElement(&ds, "x");
    Qel_DStringAppendElement(&ds, "y");
    Qel_DStringEndSublist(&ds);
    EXPECT_EQ(value(), "a {x y}");
}

TEST_F(DString, SublistAtTheStartNeedsNoSeparator) {
    Qel_DStringStartSublist(&ds);
    Qel_DStringStartSublist(&ds);
    Qel_DStringAppendElement(&ds, "x");
    Qel_DStringEndSublist(&ds);
    Qel_DStringEndSublist(&ds);
    Qel_DStringAppendElement(&ds, "z");
    EXPECT_EQ(value(), "{{x}} z");
}

TEST_F(DString, AppendElementGrowsForLongElements) {
    std::string expected;
    for (int i = 0; i < 100; i++) {
        Qel_DStringAppendElement(&ds, "one two");
        expected += i ? " {one two}" : "{one two}";
    }
    EXPECT_EQ(value(), expected);
    EXPECT_GT(ds.capacity, Qel_DStringLength(&ds));
}
