// Dynamic strings: inline storage, growth, truncation, list elements and results.
#include "qel.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test starts with an initialised string in ds, and TearDown frees it. A test may also free
// ds itself, since freeing leaves a valid empty string, but one that forges its fields has to
// initialise it again before it returns.
class DString : public ::testing::Test {
protected:
    void SetUp() override { Qel_DStringInit(&ds); }
    void TearDown() override { Qel_DStringFree(&ds); }
    // Built from pointer and length rather than as a C string, so bytes after an embedded NUL
    // still take part in a comparison.
    std::string value() { return std::string(Qel_DStringValue(&ds), Qel_DStringLength(&ds)); }
    Qel_DString ds;
};

}  // namespace

TEST_F(DString, StartsEmptyInline) {
    // Text pointing at inlineStorage is how these tests tell that nothing has been allocated.
    EXPECT_EQ(ds.text, ds.inlineStorage);
    EXPECT_EQ(ds.capacity, 200);
    EXPECT_EQ(Qel_DStringLength(&ds), 0);
    EXPECT_STREQ(Qel_DStringValue(&ds), "");
}

TEST_F(DString, AppendReturnsTheTextAndCountsNegativeLengthToTheNul) {
    EXPECT_EQ(Qel_DStringAppend(&ds, "hello", -1), ds.text);
    // The literal has eight characters and the count of 7 leaves out the "!", so the total is 5 +
    // 7 = 12.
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
    // The count has to be given here: with -1 the append would stop at the first NUL and copy just
    // "a".
    Qel_DStringAppend(&ds, "a\0b", 3);
    EXPECT_EQ(Qel_DStringLength(&ds), 3);
    EXPECT_EQ(value(), std::string("a\0b", 3));
    // A terminator follows the counted bytes even when they hold NULs of their own.
    EXPECT_EQ(ds.text[3], '\0');
}

TEST_F(DString, HundredNinetyNineCharactersStayInlineAndTheNextDoublesTheRequest) {
    // 199 characters and their NUL fill the 200 inline bytes exactly.
    std::string text(199, 'x');
    Qel_DStringAppend(&ds, text.c_str(), 199);
    EXPECT_EQ(ds.text, ds.inlineStorage);
    EXPECT_EQ(ds.capacity, 200);
    // 200 characters need 201 bytes, one too many. The new capacity is twice the new length, 2 *
    // 200 = 400, so later small appends need no allocation.
    Qel_DStringAppend(&ds, "y", 1);
    EXPECT_NE(ds.text, ds.inlineStorage);
    EXPECT_EQ(ds.capacity, 400);
    EXPECT_EQ(value(), text + "y");
}

TEST_F(DString, GrowingCopiesTheTextAcrossEachGrowth) {
    std::string expected;
    // The pieces add up to 10 * 2 + 90 * 3 + 400 * 4 = 1890 characters, enough to outgrow the
    // storage several times. Text lost in any one move would show in the final comparison.
    for (int i = 0; i < 500; i++) {
        std::string piece = std::to_string(i) + ",";
        Qel_DStringAppend(&ds, piece.c_str(), -1);
        expected += piece;
    }
    EXPECT_EQ(value(), expected);
    // Strictly greater, because the terminating NUL needs a byte beyond the length.
    EXPECT_GT(ds.capacity, Qel_DStringLength(&ds));
}

// The source of an append may lie inside the string's own storage. When that append grows the
// string, the old storage has to stay readable until the source has been copied from it.
TEST_F(DString, AppendingItsOwnTextSurvivesGrowth) {
    Qel_DStringAppend(&ds, std::string(150, 'a').c_str(), -1);
    Qel_DStringAppend(&ds, ds.text, ds.textLength); // 300 characters: grows
    EXPECT_EQ(value(), std::string(300, 'a'));
    // By the doubling rule the capacity is now 600, so these 50 characters are copied within the
    // same storage, from its middle to its end.
    Qel_DStringAppend(&ds, ds.text + 100, 50);
    EXPECT_EQ(value(), std::string(350, 'a'));
}

TEST_F(DString, SetLengthTruncates) {
    Qel_DStringAppend(&ds, "abcdef", -1);
    // Shortening also writes a NUL at the new end, which the C string comparison below depends on.
    Qel_DStringSetLength(&ds, 3);
    EXPECT_EQ(value(), "abc");
    EXPECT_STREQ(ds.text, "abc");
    Qel_DStringTrunc(&ds, 0);
    EXPECT_STREQ(ds.text, "");
    Qel_DStringAppend(&ds, "xy", -1);
    // A negative length counts as zero.
    Qel_DStringSetLength(&ds, -5);
    EXPECT_EQ(Qel_DStringLength(&ds), 0);
    EXPECT_STREQ(ds.text, "");
}

TEST_F(DString, SetLengthBeyondCapacityGrowsToExactlyTheLength) {
    Qel_DStringAppend(&ds, "keep", -1);
    // Length 199 still fits inline with its NUL, so no storage is allocated.
    Qel_DStringSetLength(&ds, 199);
    EXPECT_EQ(ds.text, ds.inlineStorage);
    // Unlike an append, setting the length reserves no spare room: 500 characters and the NUL give
    // 501. The old text moves along, and the terminator goes to the new end.
    Qel_DStringSetLength(&ds, 500);
    EXPECT_EQ(ds.capacity, 501);
    EXPECT_EQ(Qel_DStringLength(&ds), 500);
    EXPECT_EQ(ds.text[500], '\0');
    EXPECT_EQ(std::string(ds.text, 4), "keep");
}

TEST_F(DString, FreeLeavesAnEmptyReusableString) {
    // Long enough to leave the inline storage, so the free has an allocation to release. TearDown
    // then frees the same string a second time.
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
    // An empty element is written as {}, since otherwise it would vanish from the list. The call
    // returns the text, as a plain append does.
    EXPECT_EQ(Qel_DStringAppendElement(&ds, ""), ds.text);
    EXPECT_EQ(value(), "a {b c} {}");
}

TEST_F(DString, SublistFormsOneNestedElement) {
    Qel_DStringAppend(&ds, "a", -1);
    // Opening the sublist writes the separator and the brace, " {". The element right after an
    // open brace gets no space, the next one does.
    Qel_DStringStartSublist(&ds);
    Qel_DStringAppendElement(&ds, "x");
    Qel_DStringAppendElement(&ds, "y");
    Qel_DStringEndSublist(&ds);
    EXPECT_EQ(value(), "a {x y}");
}

TEST_F(DString, SublistAtTheStartNeedsNoSeparator) {
    Qel_DStringStartSublist(&ds);
    // No separator is written at the start of the string or just after an open brace, so two
    // starts give "{{". After the closing braces "z" needs one again.
    Qel_DStringStartSublist(&ds);
    Qel_DStringAppendElement(&ds, "x");
    Qel_DStringEndSublist(&ds);
    Qel_DStringEndSublist(&ds);
    Qel_DStringAppendElement(&ds, "z");
    EXPECT_EQ(value(), "{{x}} z");
}

TEST_F(DString, AppendElementGrowsForLongElements) {
    std::string expected;
    // Each element takes 9 characters with its braces, so 100 of them and 99 spaces make 999, well
    // past the inline storage.
    for (int i = 0; i < 100; i++) {
        Qel_DStringAppendElement(&ds, "one two");
        expected += i ? " {one two}" : "{one two}";
    }
    EXPECT_EQ(value(), expected);
    EXPECT_GT(ds.capacity, Qel_DStringLength(&ds));
}

// ---- Results ----

namespace {

// Adds an interpreter to the string fixture. The base part is set up first and torn down last, so
// ds is still valid while the interpreter and any storage it took over go away.
class DStringResult : public DString {
protected:
    void SetUp() override {
        DString::SetUp();
        interp = Qel_CreateInterp();
    }
    void TearDown() override {
        Qel_DeleteInterp(interp);
        DString::TearDown();
    }
    Qel_Interp *interp = nullptr;
};

// A release procedure receives nothing but the text, so its calls are recorded in a global that
// the test using it clears first.
std::vector<char *> releasedTexts;
// Records the pointer without freeing it, because the text it is given here is an array on the
// stack.
void releaseText(char *text) { releasedTexts.push_back(text); }

}  // namespace

// Allocated storage changes owner without a copy, which the equal pointers prove. The string must
// go back to its inline storage, or both it and the interpreter would free the same block.
TEST_F(DStringResult, GrownStringHandsItsStorageToTheResult) {
    std::string text(300, 'q');
    Qel_DStringAppend(&ds, text.c_str(), -1);
    char *storage = ds.text;
    Qel_DStringResult(interp, &ds);
    EXPECT_EQ(interp->resultString, storage);
    EXPECT_EQ(interp->resultOwnership, QEL_RESULT_DYNAMIC);
    EXPECT_EQ(ds.text, ds.inlineStorage);
    EXPECT_EQ(Qel_DStringLength(&ds), 0);
    EXPECT_EQ(std::string(interp->resultString), text);
}

// Inline text lies inside the Qel_DString itself and cannot be given away. It is copied into the
// interpreter, so the result stays valid after the string is gone.
TEST_F(DStringResult, InlineStringIsCopiedIntoTheResultBuffer) {
    Qel_SetResult(interp, const_cast<char *>("old"), QEL_RESULT_STATIC);
    Qel_DStringAppend(&ds, "ten chars!", -1);
    Qel_DStringResult(interp, &ds);
    EXPECT_STREQ(interp->resultString, "ten chars!");
    EXPECT_EQ(interp->resultOwnership, QEL_RESULT_STATIC);
    EXPECT_NE(interp->resultString, ds.text);
    EXPECT_EQ(Qel_DStringLength(&ds), 0);
}

TEST_F(DStringResult, GetResultTakesOverDynamicResults) {
    // Five letters and the NUL. A dynamic result becomes the property of whoever holds it, so it
    // has to come from QelAlloc.
    auto *text = static_cast<char *>(QelAlloc(6));
    std::memcpy(text, "owned", 6);
    Qel_SetResult(interp, text, QEL_RESULT_DYNAMIC);
    Qel_DStringAppend(&ds, std::string(300, 'x').c_str(), -1); // grown storage is freed
    Qel_DStringGetResult(interp, &ds);
    EXPECT_EQ(ds.text, text);
    // The capacity of adopted storage is taken from its text, 5 + 1 = 6, so the append below has
    // to grow it to hold 15 characters.
    EXPECT_EQ(ds.capacity, 6);
    EXPECT_EQ(value(), "owned");
    EXPECT_STREQ(interp->resultString, "");
    EXPECT_EQ(interp->resultOwnership, QEL_RESULT_STATIC);
    Qel_DStringAppend(&ds, " and grown", -1);
    EXPECT_EQ(value(), "owned and grown");
}

// Storage with its own release procedure cannot be adopted, because the string would later free it
// in the wrong way. The text is copied, and the procedure is then called once with the original
// pointer.
TEST_F(DStringResult, GetResultCopiesAndReleasesOtherOwnedResults) {
    releasedTexts.clear();
    char text[] = "host text";
    Qel_SetResult(interp, text, releaseText);
    Qel_DStringGetResult(interp, &ds);
    EXPECT_EQ(value(), "host text");
    EXPECT_NE(ds.text, ds.inlineStorage);
    // The copy gets allocated storage of exactly 9 + 1 bytes, although it would fit inline.
    EXPECT_EQ(ds.capacity, 10);
    EXPECT_EQ(releasedTexts, std::vector<char *>{text});
    EXPECT_STREQ(interp->resultString, "");
}

TEST_F(DStringResult, GetResultCopiesStaticResults) {
    Qel_SetResult(interp, const_cast<char *>("short"), QEL_RESULT_STATIC);
    Qel_DStringGetResult(interp, &ds);
    EXPECT_EQ(ds.text, ds.inlineStorage);
    EXPECT_EQ(value(), "short");
    EXPECT_STREQ(interp->resultString, "");

    // Static, so the text outlives the interpreter that is told to treat it as static. Its 250
    // characters do not fit inline and get exactly 251 bytes.
    static std::string longText(250, 'L');
    Qel_SetResult(interp, longText.data(), QEL_RESULT_STATIC);
    Qel_DStringGetResult(interp, &ds);
    EXPECT_NE(ds.text, ds.inlineStorage);
    EXPECT_EQ(ds.capacity, 251);
    EXPECT_EQ(value(), longText);
}

TEST_F(DStringResult, GetResultOfTheResultBufferEmptiesIt) {
    // A volatile result is copied into the interpreter's own buffer, so the string reads from that
    // buffer, which must be emptied afterwards for the text to have moved.
    Qel_SetResult(interp, const_cast<char *>("volatile"), QEL_RESULT_VOLATILE);
    Qel_DStringGetResult(interp, &ds);
    EXPECT_EQ(value(), "volatile");
    EXPECT_STREQ(interp->resultString, "");
}

namespace {

// A string that claims to hold all but one byte of the largest text (INT_MAX - 1
// bytes, its NUL apart). Only refused appends are made to it, and those never
// touch its storage, so its claimed length is never read.
void PretendNearlyFull(Qel_DString *ds) { ds->textLength = INT_MAX - 2; }

// Makes one refused append, then evaluates its argument if it has one.
int OverfillCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    Qel_DString ds;
    Qel_DStringInit(&ds);
    PretendNearlyFull(&ds);
    // The claimed length plus 2 is INT_MAX, one more than the largest text. A single byte would
    // still have fitted.
    Qel_DStringAppend(&ds, "ab", 2);
    // Drops the forged length. The storage is still inline, so there is nothing to free.
    Qel_DStringInit(&ds);
    return argc > 1 ? Qel_Eval(interp, argv[1]) : QEL_OK;
}

}  // namespace

TEST_F(DString, AppendsPastTheLargestTextAreRefusedAndLeaveTheString) {
    PretendNearlyFull(&ds);
    Qel_DStringAppend(&ds, "ab", 2);
    Qel_DStringAppendElement(&ds, "x");
    EXPECT_EQ(ds.text, ds.inlineStorage);
    EXPECT_EQ(ds.textLength, INT_MAX - 2);
    // Restores a true length before TearDown frees the string.
    Qel_DStringInit(&ds);
}

// A refused build fails the command that made it with "string too long", with or
// without limits (which take the evaluator's other path); nothing runs while the
// refusal waits, a catch ends it, and a host building outside of any evaluation
// leaves nothing behind for the next one.
TEST(TextRefusal, FailsTheCommandThatBuiltIt) {
    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "with limits" : "without limits");
        Qel_Interp *interp = Qel_CreateInterp();
        // 2^40 commands are far more than these scripts run, so the limit is in force without
        // being reached.
        if (limited) Qel_SetLimit(interp, QEL_LIMIT_COMMANDS, int64_t(1) << 40);
        Qel_CreateCommand(interp, "overfill", OverfillCmd, nullptr, nullptr);
        struct Case {
            const char *script;
            int code;
            const char *result;
        } cases[] = {
            {"overfill; set ran 1", QEL_ERROR, "string too long"},
            {"info exists ran", QEL_OK, "0"},
            {"set x [overfill]; set x 1", QEL_ERROR, "string too long"},
            {"overfill {set ran 1}", QEL_ERROR, "string too long"},
            {"info exists ran", QEL_OK, "0"},
            {"list [catch overfill m] $m $errorCode [set after 1]", QEL_OK,
             "1 {string too long} NONE 1"},
            {"set errorInfo", QEL_OK, "string too long\n    while executing\n\"overfill\""},
        };
        // The cases share one interpreter and depend on their order: "info exists ran" shows that
        // the script before it stopped early, and errorInfo is read straight after the catch that
        // filled it.
        for (const Case &c : cases) {
            EXPECT_EQ(Qel_Eval(interp, c.script), c.code) << c.script;
            EXPECT_STREQ(interp->resultString, c.result) << c.script;
        }
        // With argc 1 the command does not look at argv, so null will do.
        OverfillCmd(nullptr, interp, 1, nullptr);
        EXPECT_EQ(Qel_Eval(interp, "set y 2"), QEL_OK);
        EXPECT_STREQ(interp->resultString, "2");
        Qel_DeleteInterp(interp);
    }
}
