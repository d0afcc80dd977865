// The script grammar and the evaluator, driven through Qel_Eval with a few host
// commands: `words` returns its words as a list, `fail` raises an error, `code N`
// returns completion code N, `setv NAME VALUE` sets a global variable.
#include "qel.h"
#include "core/core.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Starts at 1 to leave out the command's own name. Elements are quoted as list elements, so the
// result shows where each word began and ended.
int WordsCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    for (int i = 1; i < argc; i++) Qel_AppendElement(interp, argv[i]);
    return QEL_OK;
}

int FailCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    // Volatile, because argv[1] belongs to the evaluator's word storage and the result has to be a
    // copy that outlasts the command.
    Qel_SetResult(interp, const_cast<char *>(argc > 1 ? argv[1] : "failed"), QEL_RESULT_VOLATILE);
    return QEL_ERROR;
}

// Reads argv[1] unconditionally, so scripts have to give it a number. 3 is QEL_BREAK, and codes
// without a meaning, such as 7, can be produced as well.
int CodeCmd(void *, Qel_Interp *, int, const char *argv[]) { return std::atoi(argv[1]); }

int SetvCmd(void *, Qel_Interp *interp, int, const char *argv[]) {
    // Global, so that a test can read the variable back from outside any script.
    Qel_SetVar(interp, argv[1], argv[2], QEL_VAR_GLOBAL);
    return QEL_OK;
}

// Each test gets a fresh interpreter with the host commands and two variables. The one named "a b"
// can be reached just through the ${...} form, since $a would end at the space.
class EvalTest : public ::testing::Test {
protected:
    void SetUp() override {
        interp = Qel_CreateInterp();
        Qel_CreateCommand(interp, "words", WordsCmd, nullptr, nullptr);
        Qel_CreateCommand(interp, "fail", FailCmd, nullptr, nullptr);
        Qel_CreateCommand(interp, "code", CodeCmd, nullptr, nullptr);
        Qel_CreateCommand(interp, "setv", SetvCmd, nullptr, nullptr);
        Qel_SetVar(interp, "b", "B", QEL_VAR_GLOBAL);
        Qel_SetVar(interp, "a b", "spaced", QEL_VAR_GLOBAL);
    }
    void TearDown() override { Qel_DeleteInterp(interp); }

    std::string errorInfo() {
        const char *info = Qel_GetVar(interp, "errorInfo", QEL_VAR_GLOBAL);
        // Falls back to an empty string, because building a std::string from null is undefined.
        return info ? info : "";
    }

    Qel_Interp *interp = nullptr;
};

struct Case {
    const char *script;
    int code;
    const char *result;
};

TEST_F(EvalTest, WordGrammar) {
    // Results are quoted again by each `words` they pass through. In "words [words {]}]" the
    // braces keep the first "]" from ending the substitution, the inner command returns \] for it,
    // and the outer one wraps that as {\]}. A backslash-newline and the blanks after it turn into
    // one space, even inside braces.
    const Case cases[] = {
        {"", QEL_OK, ""},
        {"  ;\n ; # only a comment\n", QEL_OK, ""},
        {"words a b c", QEL_OK, "a b c"},
        {"words {x y} z", QEL_OK, "{x y} z"},
        {"words \"x $b\"", QEL_OK, "{x B}"},
        {"words {x $b}", QEL_OK, "{x $b}"},
        {"words #b", QEL_OK, "#b"},
        {"words 1 ;# note", QEL_OK, "1"},
        {"words [words 5]x", QEL_OK, "5x"},
        {"words [words {]}]", QEL_OK, "{\\]}"},
        {"words {x}]", QEL_OK, "x \\]"},
        {"words \\x41 \\101 \\x", QEL_OK, "A A x"},
        {"words a\\", QEL_OK, "a\\\\"},
        {"words $", QEL_OK, "{$}"},
        {"words $(x)", QEL_OK, "{$(x)}"},
        {"words ${a b}", QEL_OK, "spaced"},
        {"words a\\\n   b", QEL_OK, "a b"},
        {"words \"a\\\n   b\"", QEL_OK, "{a b}"},
        {"words {a\\\n   b}", QEL_OK, "{a b}"},
        {"words $b$b \"\" {}", QEL_OK, "BB {} {}"},
        {"words a b c d e f g h i j k l", QEL_OK, "a b c d e f g h i j k l"},
        {"words {x}y", QEL_ERROR, "extra characters after close-brace"},
        {"words \"x\"y", QEL_ERROR, "extra characters after close-quote"},
        {"words {x", QEL_ERROR, "missing close-brace"},
        {"words \"x", QEL_ERROR, "missing \""},
        {"words [words x", QEL_ERROR, "missing close-bracket"},
        {"words ${x", QEL_ERROR, "missing close-brace for variable name"},
        {"words $nope", QEL_ERROR, "can't read \"nope\": no such variable"},
        {"nosuch 1 2", QEL_ERROR, "invalid command name \"nosuch\""},
        {"code 3", QEL_ERROR, "invoked \"break\" outside of a loop"},
        {"code 4", QEL_ERROR, "invoked \"continue\" outside of a loop"},
        {"code 7", QEL_ERROR, "command returned bad code: 7"},
    };
    for (const Case &c : cases) {
        int code = Qel_Eval(interp, c.script);
        EXPECT_EQ(code, c.code) << c.script;
        EXPECT_STREQ(interp->resultString, c.result) << c.script;
    }
}

TEST_F(EvalTest, BackslashSequences) {
    // The count is the number of characters consumed, backslash included. Hex digits are read to
    // the last one and only the low byte is kept: \x4142 takes 6 characters and gives 0x42, "B".
    // In \18 the 8 is taken as a digit, 1 * 8 + 8 = 16. A lone backslash at the end stands for
    // itself.
    struct {
        const char *text;
        char value;
        int count;
    } cases[] = {
        {"\\n", '\n', 2},   {"\\t", '\t', 2},    {"\\x41", 'A', 4},  {"\\x4142", 'B', 6},
        {"\\xg", 'x', 2},   {"\\101", 'A', 4},   {"\\9", 9, 2},      {"\\18", 16, 3},
        {"\\", '\\', 1},    {"\\\n  \tx", ' ', 5}, {"\\$", '$', 2},   {"\\xfffffffffffff", '\xff', 15},
    };
    for (const auto &c : cases) {
        int count = 0;
        EXPECT_EQ(Qel_Backslash(c.text, &count), c.value) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
}

TEST_F(EvalTest, LongAndManyWordsGrowTheBuffers) {
    std::string big(1000, 'x');
    std::string script = "words";
    // The braces in ${b} end the name there; without them the x's that follow would be read as
    // part of it.
    for (int i = 0; i < 50; i++) script += " ${b}" + big;
    ASSERT_EQ(Qel_Eval(interp, script.c_str()), QEL_OK);
    // 50 words of 1001 characters and the 49 spaces between them. None needs quoting, so nothing
    // else is added.
    EXPECT_EQ(std::string(interp->resultString).size(), 50 * 1001 + 49u);
}

TEST_F(EvalTest, ErrorTrailReadsInnermostOutwards) {
    ASSERT_EQ(Qel_Eval(interp, "words 1\nwords [fail boom]"), QEL_ERROR);
    EXPECT_STREQ(interp->resultString, "boom");
    // The line is counted within the script, and the failing command stands on the second one.
    EXPECT_EQ(interp->errorLineNumber, 2);
    // The inner command comes first with "while executing", then the one around it with "invoked
    // from within". The outer command failed while its words were still being put together, and
    // its quotation ends in "...".
    EXPECT_EQ(errorInfo(), "boom\n    while executing\n\"fail boom\"\n"
                           "    invoked from within\n\"words [fail boom]...\"");
    EXPECT_STREQ(Qel_GetVar(interp, "errorCode", QEL_VAR_GLOBAL), "NONE");
}

TEST_F(EvalTest, LongFailingCommandIsQuotedShort) {
    std::string script = "fail x " + std::string(200, 'y');
    ASSERT_EQ(Qel_Eval(interp, script.c_str()), QEL_ERROR);
    // The 207 characters of the command are cut to the first 150, followed by " ...".
    EXPECT_EQ(errorInfo(), "x\n    while executing\n\"" + script.substr(0, 150) + " ...\"");
}

TEST_F(EvalTest, ParseErrorStopsAfterEarlierCommandsRan) {
    // Commands are parsed one at a time as they are reached, so the first line has taken effect
    // before the missing brace on the second is found.
    ASSERT_EQ(Qel_Eval(interp, "setv x 1\nwords {a"), QEL_ERROR);
    EXPECT_STREQ(Qel_GetVar(interp, "x", QEL_VAR_GLOBAL), "1");
    EXPECT_EQ(errorInfo(), "missing close-brace\n    while executing\n\"words ...\"");
}

// Starts at 0, unlike `words`, so that the result shows the name the command was called by.
int UnknownCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    for (int i = 0; i < argc; i++) Qel_AppendElement(interp, argv[i]);
    return QEL_OK;
}

TEST_F(EvalTest, UnknownCommandGetsAllWords) {
    Qel_CreateCommand(interp, "unknown", UnknownCmd, nullptr, nullptr);
    // No command is named foo, so `unknown` is called with the whole original command as its
    // arguments, and its own name goes in front.
    ASSERT_EQ(Qel_Eval(interp, "foo 1 2"), QEL_OK);
    EXPECT_STREQ(interp->resultString, "unknown foo 1 2");
}

// Passed to a trace as its client data, so two traces at work together keep separate records.
struct TraceLog {
    std::vector<std::string> commands;
};

void RecordTrace(void *data, Qel_Interp *, int, const char *command, Qel_CommandProc *, void *,
                 int, const char **) {
    static_cast<TraceLog *>(data)->commands.push_back(command);
}

TEST_F(EvalTest, CommandTracesSeeTheirLevels) {
    // A trace of level 1 sees top-level commands alone, one of level 2 also those in brackets
    // directly below. A bracketed command is reported before the command around it, whose words
    // are not complete until it has run. The recorded text leaves out the ";" or newline that
    // ended the command.
    TraceLog top, deep;
    Qel_Trace t1 = Qel_CreateTrace(interp, 1, RecordTrace, &top);
    Qel_Trace t2 = Qel_CreateTrace(interp, 2, RecordTrace, &deep);
    ASSERT_EQ(Qel_Eval(interp, "words [words a];words b\n"), QEL_OK);
    EXPECT_EQ(top.commands, (std::vector<std::string>{"words [words a]", "words b"}));
    EXPECT_EQ(deep.commands,
              (std::vector<std::string>{"words a", "words [words a]", "words b"}));
    // Both logs are locals, so the traces must be gone before the test returns and the pointers to
    // them go stale.
    Qel_DeleteTrace(interp, t1);
    Qel_DeleteTrace(interp, t2);
}

TEST_F(EvalTest, NestingLimitAndRecursionLimit) {
    std::string deep;
    // 999 bracketed scripts and the outer one make 1000 nested evaluations, exactly the default
    // limit. One more pair of brackets makes 1001 and fails.
    for (int i = 0; i < 999; i++) deep += "[words ";
    deep += 'x';
    deep.append(999, ']');
    ASSERT_EQ(Qel_Eval(interp, ("words " + deep).c_str()), QEL_OK);
    EXPECT_STREQ(interp->resultString, "x");
    ASSERT_EQ(Qel_Eval(interp, ("words [" + deep + "]").c_str()), QEL_ERROR);
    EXPECT_STREQ(interp->resultString, "too many nested calls to Qel_Eval (infinite loop?)");
    // The call returns the limit in force before it. Zero changes nothing, as the next call still
    // returns 1000.
    EXPECT_EQ(Qel_SetRecursionLimit(interp, 0), 1000);
    EXPECT_EQ(Qel_SetRecursionLimit(interp, 5), 1000);
    // Five nested scripts meet the limit of 5, and the six on the next line exceed it.
    EXPECT_EQ(Qel_Eval(interp, "words [words [words [words [words x]]]]"), QEL_OK);
    EXPECT_EQ(Qel_Eval(interp, "words [words [words [words [words [words x]]]]]"), QEL_ERROR);
}

TEST_F(EvalTest, HostileNestingFailsCleanly) {
    // Each text has to end in an error message and not in an overflowing stack. Completeness is a
    // separate question: 200000 quotes count as complete, since more input could not repair what
    // follows the first closed pair.
    const struct {
        std::string text;
        int complete;
    } cases[] = {
        {std::string(200000, '['), 0},
        {"words " + std::string(200000, '{'), 0},
        {"words \"" + std::string(100000, '[') + "\"", 0},
        {std::string(200000, '"'), 1},
        {"words $a(" + std::string(10000, '$') + "a((", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Qel_Eval(interp, c.text.c_str()), QEL_ERROR);
        EXPECT_EQ(Qel_CommandComplete(c.text.c_str()), c.complete);
    }
    std::string arrays = "words ";
    for (int i = 0; i < 5000; i++) arrays += "$a(";
    EXPECT_EQ(Qel_Eval(interp, arrays.c_str()), QEL_ERROR);
}

TEST_F(EvalTest, AllowExceptionsLastsOneEval) {
    Qel_AllowExceptions(interp);
    // The first evaluation uses up the permission and lets the break through. The second turns the
    // same code into an error again.
    EXPECT_EQ(Qel_Eval(interp, "code 3"), QEL_BREAK);
    EXPECT_EQ(Qel_Eval(interp, "code 3"), QEL_ERROR);
}

TEST_F(EvalTest, DeletedInterpreterRefusesToEvaluate) {
    // Holds the memory of the interpreter after its deletion, so that its result and variables can
    // still be read below. The release further down gives it up.
    Qel_Preserve(interp);
    Qel_DeleteInterp(interp);
    EXPECT_EQ(Qel_Eval(interp, "words a"), QEL_ERROR);
    EXPECT_STREQ(interp->resultString, "attempt to call eval in deleted interpreter");
    EXPECT_STREQ(Qel_GetVar(interp, "errorCode", QEL_VAR_GLOBAL),
                 "CORE IDELETE {attempt to call eval in deleted interpreter}");
    // A deleted interpreter takes no new commands and answers with null.
    EXPECT_EQ(Qel_CreateCommand(interp, "x", WordsCmd, nullptr, nullptr), nullptr);
    Qel_Release(interp);
    interp = Qel_CreateInterp(); // for TearDown
}

TEST(CompleteTest, Completeness) {
    // 1 means that more input could not help, not that the script would succeed: "a $x(" counts as
    // complete. A brace in a comment or a bracket inside quotes opens or closes nothing, an
    // escaped brace does not close, and a backslash-newline at the end asks for another line.
    const struct {
        const char *text;
        int complete;
    } cases[] = {
        {"", 1},          {"set a {", 0},     {"set a \"x", 0},  {"set a [x", 0},
        {"set a {x}", 1}, {"set a \\\n", 0}, {"# {", 1},        {"a [b \"]\"]", 1},
        {"a $x(", 1},     {"a $x(y)", 1},     {"a;# {\nb", 1},   {"a {\\}", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(Qel_CommandComplete(c.text), c.complete) << c.text;
}

// A NUL byte of a counted text is an ordinary character, wherever it stands.
TEST(CompleteTest, CountedTextHoldingNuls) {
    // The lengths are written out because a std::string made from a literal alone would end at its
    // first NUL.
    const struct {
        std::string text;
        int complete;
    } cases[] = {
        {std::string("set a {\0", 8), 0},   {std::string("set a {\0}", 9), 1},
        {std::string("set a \"\0", 8), 0},  {std::string("set a \"\0\"", 9), 1},
        {std::string("a [b\0", 6), 0},      {std::string("a [b\0]", 7), 1},
        {std::string("# \0 {", 5), 1},      {std::string("a $x(\0", 6), 1},
        {std::string("a\0", 2), 1},         {std::string("a \\\0", 4), 1},
    };
    for (const auto &c : cases) {
        // Data and size are passed, since c_str() alone would not tell where the text ends. The
        // failure message prints the escaped form for the same reason.
        EXPECT_EQ(QelCommandCompleteBytes(c.text.data(), c.text.size()), c.complete)
            << testing::PrintToString(c.text);
    }
}

TEST_F(EvalTest, ExportedWordParsers) {
    char storage[8];
    // The last pointer marks the final byte of the storage, so 7 characters and a NUL fit. A null
    // expandData means that the storage is not on the heap.
    ParseBuffer buffer{storage, storage, storage + sizeof storage - 1, QelExpandParseValue,
                       nullptr};
    const char *text = "x $b [words y]\" tail";
    const char *stop = nullptr;
    // Parsing starts after the opening quote. It runs the bracketed script, stops at the closing
    // quote, and leaves stop just behind it.
    ASSERT_EQ(QelParseQuotes(interp, text, '"', 0, &stop, &buffer), QEL_OK);
    EXPECT_STREQ(buffer.start, "x B y");
    EXPECT_STREQ(stop, " tail");
    // Growth moves the text to allocated storage and sets expandData. Without growth, start still
    // points at the local array, which must not be freed.
    if (buffer.expandData) QelFree(buffer.start);

    EXPECT_STREQ(Qel_ParseVar(interp, "$b+", &stop), "B");
    EXPECT_STREQ(stop, "+");
    // A dollar sign with no name after it is returned as itself, and stop moves past that one
    // character.
    EXPECT_STREQ(Qel_ParseVar(interp, "$ x", &stop), "$");
    EXPECT_EQ(Qel_ParseVar(interp, "$nope", &stop), nullptr);
    EXPECT_STREQ(interp->resultString, "can't read \"nope\": no such variable");
}

// A buffer near the largest text grows to it without overflowing on the way: its
// storage is never touched, only its size is read.
TEST(ParseBufferTest, GrowthNearTheLargestTextStaysInRange) {
    char storage[8];
    const size_t claimed = size_t{3} << 29; // 1.5 GB of pretended storage
    // Computed as an integer, since pointer arithmetic far beyond the array would be undefined.
    char *last = reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(storage) + claimed - 1);
    ParseBuffer buffer{storage, storage, last, QelExpandParseValue, nullptr};
    // Doubling 1610612736 bytes would give 3221225472, more than INT_MAX, 2147483647, so the new
    // size is held at INT_MAX.
    QelExpandParseValue(&buffer, 1);
    EXPECT_EQ(static_cast<size_t>(buffer.last - buffer.start) + 1, size_t{INT_MAX})
        << "doubling stops at the largest text and its NUL";
    EXPECT_EQ(buffer.next, buffer.start);
    QelFree(buffer.start);
}

// Words, variables, substitutions and lists that would pass the largest text fail
// with a message. They need gigabytes, so they run only when QEL_TEST_BIG is set.
TEST(BigTextTest, TextsPastTheLargestSizeFail) {
    if (!std::getenv("QEL_TEST_BIG")) GTEST_SKIP() << "set QEL_TEST_BIG to run";
    Qel_Interp *interp = Qel_CreateInterp();
    // This text is 47 bytes short of INT_MAX and still works. It is unset before the next one is
    // made, to keep the memory needed down.
    ASSERT_EQ(Qel_Eval(interp, "set m [format %.2147483600d 1]; string length $m"), QEL_OK);
    EXPECT_STREQ(interp->resultString, "2147483600");
    ASSERT_EQ(Qel_Eval(interp, "unset m; set a [format %.1100000000d 1]; string length $a"), QEL_OK);
    struct Case {
        const char *script;
        const char *message;
    } cases[] = {
        {"string length \"$a$a\"", "string too long"},
        {"string length [subst {$a$a}]", "string too long"},
        {"append a $a", "can't set \"a\": string too long"},
        {"list x $a", "string too long"},
        {"lappend b $a", "can't set \"b\": string too long"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Qel_Eval(interp, c.script), QEL_ERROR) << c.script;
        EXPECT_STREQ(interp->resultString, c.message) << c.script;
    }
    EXPECT_EQ(Qel_Eval(interp, "string length $a"), QEL_OK);
    EXPECT_STREQ(interp->resultString, "1100000000") << "a failed append keeps the value";
    Qel_DeleteInterp(interp);
}

}  // namespace

namespace {

int OtherWordsCmd(void *, Qel_Interp *interp, int, const char *[]) {
    // Static, as a literal outlives the interpreter and needs no copy.
    Qel_SetResult(interp, const_cast<char *>("other"), QEL_RESULT_STATIC);
    return QEL_OK;
}

// Evaluates the very same text three times. A command found for it earlier must be looked up again
// once the name has been redefined or deleted, or the old procedure would run.
TEST_F(EvalTest, RemembersCommandsOnlyUntilTheTableChanges) {
    const char *script = "words a";
    ASSERT_EQ(Qel_Eval(interp, script), QEL_OK);
    Qel_CreateCommand(interp, "words", OtherWordsCmd, nullptr, nullptr);
    ASSERT_EQ(Qel_Eval(interp, script), QEL_OK);
    EXPECT_STREQ(interp->resultString, "other");
    Qel_DeleteCommand(interp, "words");
    EXPECT_EQ(Qel_Eval(interp, script), QEL_ERROR);
    EXPECT_STREQ(interp->resultString, "invalid command name \"words\"");
}

}  // namespace

namespace {

int DeleteSelfCmd(void *, Qel_Interp *interp, int, const char *[]) {
    Qel_DeleteInterp(interp);
    return QEL_OK;
}

// Uses no fixture, because a TearDown would delete the interpreter a second time.
TEST(EvalLifeTest, CommandMayDeleteItsOwnInterpreter) {
    Qel_Interp *interp = Qel_CreateInterp();
    Qel_CreateCommand(interp, "gone", DeleteSelfCmd, nullptr, nullptr);
    // The interpreter is destroyed once the evaluation returns; the later command
    // meets the deleted interpreter and nothing touches freed memory.
    EXPECT_EQ(Qel_Eval(interp, "gone; set x 1"), QEL_ERROR);
}

}  // namespace
