// The host's counted calls: Qel_SetVarBytes/Qel_GetVarBytes, Qel_SetResultBytes/
// Qel_GetResultBytes and Qel_EvalBytes carry every byte, NUL included, while the
// C-string calls see a value up to its first NUL.
#include "qel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every byte value in every position of a short text.
std::vector<std::string> everyByteEverywhere() {
    std::vector<std::string> texts;
    // The counter is an int because a char could not reach 256 and the loop would not end. Four
    // texts per value make 1024; for 0 they include a NUL at the start, in the middle, at the end
    // and alone.
    for (int b = 0; b < 256; b++) {
        std::string c(1, static_cast<char>(b));
        texts.push_back(c + "xy");
        texts.push_back("x" + c + "y");
        texts.push_back("xy" + c);
        texts.push_back(c);
    }
    return texts;
}

// A null pointer becomes "<null>" and its length is ignored, so a missing value can't be confused
// with an empty one.
std::string bytesOf(const char *bytes, int length) {
    return bytes ? std::string(bytes, static_cast<size_t>(length)) : std::string("<null>");
}

// Sets the result from the counted bytes in the command's data.
int BytesCmd(void *data, Qel_Interp *interp, int, const char *[]) {
    // The data is the address of a string the test owns, read anew at each call, so the test can
    // change the result by assigning to that string.
    auto *text = static_cast<const std::string *>(data);
    Qel_SetResultBytes(interp, text->data(), static_cast<int>(text->size()));
    return QEL_OK;
}

class HostBytesTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Qel_CreateInterp(); }
    void TearDown() override { Qel_DeleteInterp(interp); }

    // Reads from the global scope; a null name2 means a plain variable, otherwise name2 is the
    // array element.
    std::string var(const char *name1, const char *name2 = nullptr) {
        int length = -1;
        const char *bytes = Qel_GetVarBytes(interp, name1, name2, &length, QEL_VAR_GLOBAL);
        return bytesOf(bytes, length);
    }
    std::string result() {
        int length = -1;
        const char *bytes = Qel_GetResultBytes(interp, &length);
        return bytesOf(bytes, length);
    }
    // The size is passed along, so a NUL within the script does not end it.
    int eval(const std::string &script) {
        return Qel_EvalBytes(interp, script.data(), static_cast<int>(script.size()));
    }

    Qel_Interp *interp = nullptr;
};

TEST_F(HostBytesTest, EveryByteRoundTripsThroughVariablesResultsAndScripts) {
    std::string current;
    Qel_CreateCommand(interp, "bytes", BytesCmd, &current, nullptr);
    for (const std::string &text : everyByteEverywhere()) {
        current = text;
        auto length = static_cast<int>(text.size());
        SCOPED_TRACE(testing::PrintToString(text));

        const char *stored = Qel_SetVarBytes(interp, "v", nullptr, text.data(), length, 0);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(std::string(stored, text.size()), text);
        EXPECT_EQ(var("v"), text);
        // The element name is a C string and stops at a NUL: "x\0y" is stored under "x". The same
        // shortened name is used for reading back, so the value is still found.
        ASSERT_NE(Qel_SetVarBytes(interp, "a", text.c_str(), text.data(), length, 0), nullptr);
        EXPECT_EQ(var("a", text.c_str()), text);

        Qel_SetResultBytes(interp, text.data(), length);
        EXPECT_EQ(result(), text);

        // Through a script: a variable read, joined into a word, and a command's
        // result substituted, on a text's first run and on its compiled later runs.
        for (int run = 0; run < 2; run++) {
            // The substituted text may hold spaces, brackets or quotes, yet it must stay one word.
            // The script ends with r being set, so its result is the text too.
            ASSERT_EQ(eval("set w $v; set j <$v>; set r [bytes]"), QEL_OK) << result();
            EXPECT_EQ(var("w"), text);
            EXPECT_EQ(var("j"), "<" + text + ">");
            EXPECT_EQ(var("r"), text);
            EXPECT_EQ(result(), text);
        }
    }
}

TEST_F(HostBytesTest, CStringCallsSeeUpToTheFirstNul) {
    const char bytes[] = "ab\0cd";
    // The array holds six bytes with its terminator; the count of 5 covers "ab", the NUL and "cd".
    Qel_SetVarBytes(interp, "v", nullptr, bytes, 5, 0);
    EXPECT_STREQ(Qel_GetVar(interp, "v", 0), "ab");
    Qel_SetResultBytes(interp, bytes, 5);
    EXPECT_STREQ(interp->resultString, "ab");
    EXPECT_EQ(result(), std::string(bytes, 5));
    // The script of a C string ends at its NUL.
    ASSERT_EQ(Qel_Eval(interp, "set c x\0y"), QEL_OK);
    EXPECT_EQ(var("c"), "x");
}

TEST_F(HostBytesTest, NegativeLengthMeansUpToTheNul) {
    Qel_SetVarBytes(interp, "v", nullptr, "abc", -1, 0);
    EXPECT_EQ(var("v"), "abc");
    Qel_SetResultBytes(interp, "de", -1);
    EXPECT_EQ(result(), "de");
    ASSERT_EQ(Qel_EvalBytes(interp, "set e f\0g", -1), QEL_OK);
    EXPECT_EQ(var("e"), "f");
}

TEST_F(HostBytesTest, RawNulsInScriptWords) {
    struct Case {
        // Each string is built with an explicit length, since the constructor without one would
        // stop at the first NUL. For example, 6 bytes of "set y " and 5 of the quoted word make
        // 11.
        std::string script, expected;
    } cases[] = {
        {std::string("set y \"a\0b\"", 11), std::string("a\0b", 3)},
        {std::string("set y {a\0b}", 11), std::string("a\0b", 3)},
        {std::string("set y a\0b", 9), std::string("a\0b", 3)},
        {std::string("set y \0\0", 8), std::string("\0\0", 2)},
        {std::string("set y {\0}; set z \"\0\"", 20), std::string("\0", 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.script));
        for (int run = 0; run < 2; run++) {
            ASSERT_EQ(eval(c.script), QEL_OK) << result();
            EXPECT_EQ(var("y"), c.expected);
            // In the last case y comes from the braced word and the result from the quoted one, so
            // both forms are checked against the same byte.
            EXPECT_EQ(result(), c.expected);
        }
    }
    // Ends of words and texts stay what they were.
    EXPECT_EQ(eval(std::string("set y {a\0", 9)), QEL_ERROR);
    // The NUL inside the open brace counts as content and does not close the word.
    EXPECT_STREQ(interp->resultString, "missing close-brace");
    // The tenth byte, a NUL, follows the closing quote directly and counts as one more character,
    // not as the end of the script.
    EXPECT_EQ(eval(std::string("set y \"a\"\0", 10)), QEL_ERROR);
    EXPECT_STREQ(interp->resultString, "extra characters after close-quote");
}

TEST_F(HostBytesTest, MissingVariableGivesNull) {
    // The 7 is an arbitrary marker: it shows that a failed read leaves the caller's length
    // untouched.
    int length = 7;
    EXPECT_EQ(Qel_GetVarBytes(interp, "none", nullptr, &length, 0), nullptr);
    EXPECT_EQ(length, 7);
    // With this flag the failed read also leaves a message in the interpreter's result; the return
    // value is null either way.
    EXPECT_EQ(Qel_GetVarBytes(interp, "none", nullptr, &length, QEL_VAR_REPORT_ERRORS), nullptr);
    EXPECT_STREQ(interp->resultString, "can't read \"none\": no such variable");
}

}  // namespace
