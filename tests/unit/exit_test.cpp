// Ending the process: Qel_Exit runs the exit handlers newest first, including
// handlers registered while it runs, and the `exit` command goes through it.
#include "qel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Writes to stderr, which is the output that EXPECT_EXIT compares with its pattern.
void PrintHandler(void *data) { std::fprintf(stderr, "%s", static_cast<const char *>(data)); }

// Registers another handler in the middle of the exit, so the run has to look at the list again
// after each handler instead of working from a fixed copy.
void RegisteringHandler(void *) {
    std::fprintf(stderr, "[outer]");
    Qel_CreateExitHandler(PrintHandler, const_cast<char *>("[late]"));
}

TEST(ExitTest, HandlersRunNewestFirstThenProcessEnds) {
    // The block runs in a child process, so Qel_Exit ends that one and not the test program. The
    // pattern is anchored at both ends, which rules out a handler that runs twice or in the wrong
    // place.
    EXPECT_EXIT(
        {
            Qel_CreateExitHandler(PrintHandler, const_cast<char *>("[first]"));
            Qel_CreateExitHandler(PrintHandler, const_cast<char *>("[second]"));
            Qel_Exit(5);
        },
        ::testing::ExitedWithCode(5), "^\\[second\\]\\[first\\]$");
}

TEST(ExitTest, HandlerRegisteredDuringExitRuns) {
    EXPECT_EXIT(
        {
            Qel_CreateExitHandler(RegisteringHandler, nullptr);
            Qel_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^\\[outer\\]\\[late\\]$");
}

TEST(ExitTest, DeletedHandlerDoesNotRun) {
    // Both handlers use the same procedure, so the data argument decides which of them is removed.
    EXPECT_EXIT(
        {
            Qel_CreateExitHandler(PrintHandler, const_cast<char *>("[kept]"));
            Qel_CreateExitHandler(PrintHandler, const_cast<char *>("[gone]"));
            Qel_DeleteExitHandler(PrintHandler, const_cast<char *>("[gone]"));
            Qel_Exit(1);
        },
        ::testing::ExitedWithCode(1), "^\\[kept\\]$");
}

TEST(ExitTest, ExitCommandEndsWithStatus) {
    // Qel_Eval does not return here, so the interpreter is not deleted first.
    EXPECT_EXIT(
        {
            Qel_Interp *interp = Qel_CreateInterp();
            Qel_CreateExitHandler(PrintHandler, const_cast<char *>("[handler]"));
            Qel_Eval(interp, "exit 3");
        },
        ::testing::ExitedWithCode(3), "^\\[handler\\]$");
}

TEST(ExitTest, ExitCommandDefaultsToZero) {
    // The empty pattern matches any output, leaving the status as the one thing checked.
    EXPECT_EXIT(
        {
            Qel_Interp *interp = Qel_CreateInterp();
            Qel_Eval(interp, "exit");
        },
        ::testing::ExitedWithCode(0), "");
}

// Closing one pipe at exit looks through the channels whose drivers are gone already.
TEST(ExitTest, ExitWithSeveralPipesOpen) {
    // A crash during the cleanup would end the child by a signal, which ExitedWithCode does not
    // accept.
    EXPECT_EXIT(
        {
            Qel_Interp *interp = Qel_CreateInterp();
            Qel_Eval(interp, "open {|cat} r+; open {|cat} r+; exit 4");
        },
        ::testing::ExitedWithCode(4), "");
}

}  // namespace
