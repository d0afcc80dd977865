// Qel_RecordAndEval and the revisions it lets history commands make: each test
// types commands as the shell would and reads the ring back with the history
// command.
#include "qel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test runs on its own interpreter, so event numbers start again at 1 and no ring carries
// over from an earlier test.
class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Qel_CreateInterp(); }
    void TearDown() override { Qel_DeleteInterp(interp); }

    // Types one command; returns its result, or "ERROR: message".
    std::string Type(const char *command, int flags = 0) {
        int code = Qel_RecordAndEval(interp, command, flags);
        // The text is copied here because the next evaluation replaces the interpreter's result.
        std::string result = interp->resultString;
        return code == QEL_OK ? result : "ERROR: " + result;
    }
    // Evaluates without recording.
    std::string Eval(const char *script) {
        // Going straight to the evaluator leaves the ring alone, so reading an event back does not
        // use up a number or shift the events.
        int code = Qel_Eval(interp, script);
        std::string result = interp->resultString;
        return code == QEL_OK ? result : "ERROR: " + result;
    }

    Qel_Interp *interp = nullptr;
};

TEST_F(HistoryTest, RecordsAndEvaluates) {
    // Surrounding white space is trimmed from the recorded text, which is why event 1 reads back
    // without the two blanks and the newlines.
    EXPECT_EQ(Type("  list a b\n\n"), "a b");
    EXPECT_EQ(Eval("history event 1"), "list a b");
    EXPECT_EQ(Eval("history nextid"), "2");
}

TEST_F(HistoryTest, BlankCommandIsNotRecorded) {
    Type("list x");
    EXPECT_EQ(Type(" \n\t "), "");
    EXPECT_EQ(Eval("history nextid"), "2");
}

TEST_F(HistoryTest, NoEvalRecordsOnly) {
    // The unknown name raises no error here, because with this flag the text is stored but not
    // run.
    EXPECT_EQ(Type("nosuchcommand a", QEL_NO_EVAL), "");
    EXPECT_EQ(Eval("history event 1"), "nosuchcommand a");
}

TEST_F(HistoryTest, ErrorsAreRecordedToo) {
    EXPECT_EQ(Type("nosuchcommand"), "ERROR: invalid command name \"nosuchcommand\"");
    EXPECT_EQ(Eval("history event 1"), "nosuchcommand");
}

TEST_F(HistoryTest, RedoIsRecordedAsTheCommandItRan) {
    Type("list a 1");
    EXPECT_EQ(Type("history redo"), "a 1");
    // The listing contains itself as event 3, since a command is recorded before it runs. Event 2
    // already shows the text that redo ran.
    EXPECT_EQ(Type("history"), "     1  list a 1\n     2  list a 1\n     3  history");
}

TEST_F(HistoryTest, SubstituteIsRecordedAsTheCommandItRan) {
    Type("list a 1");
    EXPECT_EQ(Type("history substitute 1 2"), "a 2");
    Type("list");
    EXPECT_EQ(Eval("history event 2"), "list a 2");
}

TEST_F(HistoryTest, OnlyTheRunningCommandOfALineIsRevised) {
    Type("list q");
    // Redo without an argument picks the event before the current line, so it runs "list q" and
    // not itself. The part before the semicolon keeps its text.
    EXPECT_EQ(Type("list a; history redo"), "q");
    Type("list");
    EXPECT_EQ(Eval("history event 2"), "list a; list q");
}

TEST_F(HistoryTest, BracketIsReplacedByTheWordsItProduced) {
    Type("list a b c");
    // Here 1 selects the word and -1 the event, counted back from the current one, so the bracket
    // yields "a" and not the range "a b c".
    EXPECT_EQ(Type("list [history words 1 -1]"), "a");
    Type("list");
    EXPECT_EQ(Eval("history event 2"), "list a");
}

TEST_F(HistoryTest, BracketResultIsQuotedAsOneElement) {
    Type("list {a b} c");
    // The first bracket yields {a b} with its braces, and quoting that as one element adds a
    // second pair. The blanks inside the bracket are replaced along with it.
    Type("list [ history words 1 -1 ] [history event 1]");
    Type("list");
    EXPECT_EQ(Eval("history event 2"), "list {{a b}} {list {a b} c}");
}

TEST_F(HistoryTest, UnbracketedExtractionIsNotRevised) {
    Type("list a b");
    EXPECT_EQ(Type("history words 1"), "a");
    Type("list");
    EXPECT_EQ(Eval("history event 2"), "history words 1");
}

TEST_F(HistoryTest, HistoryOutsideRecordingRevisesNothing) {
    Type("list a");
    // Event 1 is the newest event while both calls run, so a stray revision would show up in its
    // text.
    EXPECT_EQ(Eval("list [history words 1 1]"), "a");
    EXPECT_EQ(Eval("history redo 1"), "a");
    Type("list");
    EXPECT_EQ(Eval("history event 1"), "list a");
}

TEST_F(HistoryTest, ChangingTheCurrentEventDropsItsRevisions) {
    Type("list a");
    // The bracket's revision belongs to the old text of event 2 and must not be applied to the new
    // one. The next line does the same but names the running event by its number, 3.
    Type("list [history words 1 -1]; history change {list z}");
    Type("list [history words 1 -2]; history change {list y} 3");
    Type("list");
    EXPECT_EQ(Eval("history event 2"), "list z");
    EXPECT_EQ(Eval("history event 3"), "list y");
}

TEST_F(HistoryTest, AddExecRecordsAndRunsANewEvent) {
    Type("list a");
    // The added command becomes event 3 and is the one run, while event 2 keeps the text of the
    // history command itself.
    EXPECT_EQ(Type("history add {list b} exec"), "b");
    EXPECT_EQ(Type("history info 3"),
              "     2  history add {list b} exec\n     3  list b\n     4  history info 3");
}

TEST_F(HistoryTest, MultiLineEventsAreListedIndented) {
    Type("list a \\\nb\nlist c\n");
    // The final newline is trimmed, and each newline left inside the event is followed by a tab,
    // the one after a backslash included.
    EXPECT_EQ(Eval("history info 1"), "     1  list a \\\n\tb\n\tlist c");
}

TEST_F(HistoryTest, KeepRetainsTheMostRecentEvents) {
    for (const char *command : {"list 1", "list 2", "list 3", "list 4", "list 5", "list 6"}) {
        Type(command);
    }
    // Of six events, 2 to 6 stay. The limit goes on working afterwards: recording event 7 pushes
    // out event 2.
    EXPECT_EQ(Eval("history keep 5"), "");
    EXPECT_EQ(Eval("history event 1"), "ERROR: event \"1\" is too far in the past");
    EXPECT_EQ(Eval("history event 2"), "list 2");
    Type("list 7");
    EXPECT_EQ(Eval("history info"),
              "     3  list 3\n     4  list 4\n     5  list 5\n     6  list 6\n     7  list 7");
}

}  // namespace
