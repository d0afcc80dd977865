// Built-in commands called with their words as values: results that share an
// unchanged word, words whose text is made only when a command asks for it, and
// text read from a channel, which a NUL still ends.
#include "qel.h"
#include "core/core.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Calls the value form of commands directly, without a script to parse, and gives each test a
// scratch file that is removed at the end.
struct ValueCommandFixture : ::testing::Test {
    Qel_Interp *interp = Qel_CreateInterp();
    std::string path = ::testing::TempDir() + "valuecommand_test.txt";
    ~ValueCommandFixture() override {
        Qel_DeleteInterp(interp);
        std::remove(path.c_str());
    }

    // Runs the value form of the built-in objv[0] names, holding each word for the call.
    int call(std::initializer_list<Value *> words) {
        // The commands take an array of pointers they may write to, which an initializer list does
        // not offer.
        std::vector<Value *> objv(words);
        // Words are often made right in the argument list with no other holder. The hold keeps
        // them alive during the call, and the release below frees those that nothing else, such as
        // the result, has kept.
        for (Value *word : objv) QelHoldValue(word);
        // The first word must name a built-in that has a value form, because the record is used
        // without a check.
        CommandRecord *command = QelFindCommand(QelAsInterp(interp), QelValueText(objv[0]));
        int code = command->valueProcedure(command->procedureData, interp,
                                           static_cast<int>(objv.size()), objv.data());
        for (Value *word : objv) QelReleaseValueHold(word);
        return code;
    }
    static Value *text(const char *bytes) { return QelNewTextValue(bytes); }
    std::string result() { return interp->resultString; }
    std::string fileText() {
        // Binary mode keeps line endings as they were written.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// The range rows cover a full range by name and one that reaches past both ends, -3 to 7 on three
// characters, which is cut back to the whole word.
TEST_F(ValueCommandFixture, UnchangedWordIsTheResultItself) {
    struct Case {
        const char *subcommand, *word, *from, *to;
    } cases[] = {
        {"range", "abc", "0", "end"},
        {"range", "abc", "-3", "7"},
        {"trim", "abc", nullptr, nullptr},
        {"toupper", "ABC 1", nullptr, nullptr},
        {"tolower", "abc 1", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subcommand);
        Value *word = text(c.word);
        // The test's own hold outlasts the call, so the word can still be compared and counted
        // afterwards.
        QelHoldValue(word);
        // Rows without a range pass only the subcommand and the word.
        int code = c.from ? call({text("string"), text(c.subcommand), word, text(c.from), text(c.to)})
                          : call({text("string"), text(c.subcommand), word});
        ASSERT_EQ(code, QEL_OK);
        // Compares pointers: the result must be the very same value and not an equal copy.
        EXPECT_EQ(QelGetResultValue(interp), word);
        Qel_ResetResult(interp);
        // With the result reset, only the hold taken above is left; a higher count would mean that
        // the command had kept one.
        EXPECT_EQ(word->refCount, 1);
        QelReleaseValueHold(word);
    }
    Value *word = text("abcd");
    QelHoldValue(word);
    ASSERT_EQ(call({text("string"), text("toupper"), word}), QEL_OK);
    EXPECT_EQ(result(), "ABCD");
    EXPECT_STREQ(QelValueText(word), "abcd"); // the copy changed, not the word
    QelReleaseValueHold(word);
}

TEST_F(ValueCommandFixture, TextMadeFromNumbersAndListsIsWhatCommandsSee) {
    ASSERT_EQ(call({text("string"), text("length"), QelNewIntValue(-1234)}), QEL_OK);
    EXPECT_EQ(result(), "5");
    Value *items[] = {text("a"), text("b c"), QelNewIntValue(7)};
    // Held by the test because the same items go into two lists, and the first list is gone after
    // its call.
    for (Value *item : items) QelHoldValue(item);
    ASSERT_EQ(call({text("string"), text("range"), QelNewListValue(3, items), text("2"), text("5")}),
              QEL_OK);
    // The list's text is "a {b c} 7", and characters 2 to 5 of it are "{b c".
    EXPECT_EQ(result(), "{b c");

    std::string open = "open {" + path + "} w";
    ASSERT_EQ(Qel_Eval(interp, open.c_str()), QEL_OK);
    // The channel name is copied from the result, which the next command replaces.
    Value *channel = text(interp->resultString);
    QelHoldValue(channel);
    ASSERT_EQ(call({text("puts"), channel, QelNewIntValue(-42)}), QEL_OK);
    ASSERT_EQ(call({text("puts"), text("-nonewline"), channel, QelNewListValue(3, items)}), QEL_OK);
    // Built before the release, while the channel word still exists.
    std::string close = std::string("close ") + QelValueText(channel);
    QelReleaseValueHold(channel);
    // Closing writes out what puts has buffered, so the file is complete before it is read.
    ASSERT_EQ(Qel_Eval(interp, close.c_str()), QEL_OK);
    EXPECT_EQ(fileText(), "-42\na {b c} 7");
    for (Value *item : items) QelReleaseValueHold(item);
}

TEST_F(ValueCommandFixture, ReadAndGetsKeepEveryByteAndGetsCountsThem) {
    {
        std::ofstream out(path, std::ios::binary);
        // The length 11 is given because the text holds NULs; it takes in the literal's closing
        // NUL, so the file ends with one.
        out << std::string("ab\0cd\nxy\0z", 11);
    }
    std::string script = "set f [open {" + path + "}]; set n [gets $f line]; set r [read $f];"
                         " close $f; list $n [string length $line] [string length $r]";
    ASSERT_EQ(Qel_Eval(interp, script.c_str()), QEL_OK);
    // The line "ab\0cd" has 5 bytes without its newline, and the rest, "xy\0z\0", has 5 as well;
    // gets returns that same count.
    EXPECT_EQ(result(), "5 5 5");
    int length;
    // Fetched with its length, since a plain C string would end after "ab".
    const char *line = Qel_GetVarBytes(interp, "line", nullptr, &length, 0);
    EXPECT_EQ(std::string(line, length), std::string("ab\0cd", 5));
    const char *rest = Qel_GetVarBytes(interp, "r", nullptr, &length, 0);
    EXPECT_EQ(std::string(rest, length), std::string("xy\0z\0", 5));
}

}  // namespace
