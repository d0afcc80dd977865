// Interpreters, the command table, associations and the result protocol.
#include "qel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Two procedures with the same body let a test tell from the function pointer which one the
// command table holds.
int NopCmd(void *, Qel_Interp *, int, const char **) { return QEL_OK; }
int OtherCmd(void *, Qel_Interp *, int, const char **) { return QEL_OK; }

class InterpTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Qel_CreateInterp(); }
    void TearDown() override { Qel_DeleteInterp(interp); }
    // A null result becomes a visible marker, because a std::string must not be built from a null
    // pointer.
    std::string var(const char *name) {
        const char *value = Qel_GetVar(interp, name, QEL_VAR_GLOBAL);
        return value ? value : "<unset>";
    }
    Qel_Interp *interp = nullptr;
};

TEST_F(InterpTest, NewInterpreterHasTheBuiltInCommands) {
    // The count is exact, so adding or dropping a built-in command means changing the number here.
    ASSERT_EQ(Qel_Eval(interp, "llength [info commands]"), QEL_OK);
    EXPECT_STREQ(interp->resultString, "74");
    ASSERT_EQ(Qel_Eval(interp, "info commands unsupported0"), QEL_OK);
    EXPECT_STREQ(interp->resultString, "unsupported0");
}

TEST_F(InterpTest, VersionVariables) {
    EXPECT_EQ(var("qel_version"), "7.6");
    EXPECT_EQ(var("qel_patchLevel"), "7.6b1");
    EXPECT_EQ(var("qel_precision"), "<unset>");
}

// This list outlives a single test, so a test that uses it clears it first. The hook expects its
// client data to be a C string.
std::vector<std::string> deleted;
void RecordDelete(void *data) { deleted.push_back(static_cast<const char *>(data)); }

TEST_F(InterpTest, ZverrorIsASecondNameOfBgerror) {
    deleted.clear();
    // The command is created under one name and found under both. Deleting it by that name removes
    // both, and the hook still runs once, as the single "bg" shows.
    Qel_CreateCommand(interp, "zverror", NopCmd, (void *)"bg", RecordDelete);
    Qel_CommandInfo a, b;
    ASSERT_EQ(Qel_GetCommandInfo(interp, "bgerror", &a), 1);
    ASSERT_EQ(Qel_GetCommandInfo(interp, "zverror", &b), 1);
    EXPECT_EQ(a.procedure, b.procedure);
    EXPECT_EQ(Qel_DeleteCommand(interp, "zverror"), 0);
    EXPECT_EQ(Qel_GetCommandInfo(interp, "bgerror", &a), 0);
    EXPECT_EQ(Qel_GetCommandInfo(interp, "zverror", &a), 0);
    EXPECT_EQ(deleted, std::vector<std::string>{"bg"});
}

TEST_F(InterpTest, ReplacingACommandRunsTheOldHookFirst) {
    deleted.clear();
    Qel_CreateCommand(interp, "c", NopCmd, (void *)"old", RecordDelete);
    Qel_CreateCommand(interp, "c", OtherCmd, (void *)"new", RecordDelete);
    // The old hook has run with its own data, and "new" is absent because that command is still
    // registered.
    EXPECT_EQ(deleted, std::vector<std::string>{"old"});
    Qel_CommandInfo info;
    ASSERT_EQ(Qel_GetCommandInfo(interp, "c", &info), 1);
    EXPECT_EQ(info.procedure, OtherCmd);
    // An unknown name gives -1, against 0 for a command that was found.
    EXPECT_EQ(Qel_DeleteCommand(interp, "nosuch"), -1);
}

// A delete hook receives just its client data, so the interpreter and the run count reach it
// through these globals.
Qel_Interp *hookInterp;
int hookRuns;
void DeleteSelf(void *) {
    hookRuns++;
    // The nested call returns 0 and not -1, so the entry can still be found while its hook is
    // running.
    EXPECT_EQ(Qel_DeleteCommand(hookInterp, "self"), 0); // only drops the entry
}

TEST_F(InterpTest, DeleteHookThatDeletesItsOwnCommandDoesNotRecurse) {
    hookInterp = interp;
    hookRuns = 0;
    Qel_Command token = Qel_CreateCommand(interp, "self", NopCmd, nullptr, DeleteSelf);
    EXPECT_STREQ(Qel_GetCommandName(interp, token), "self");
    EXPECT_EQ(Qel_DeleteCommand(interp, "self"), 0);
    EXPECT_EQ(hookRuns, 1);
    EXPECT_STREQ(Qel_GetCommandName(interp, nullptr), "");
}

TEST_F(InterpTest, SetResultOwnershipKinds) {
    // These lengths sit on either side of a limit: a volatile text of 200 characters is copied and
    // ends up STATIC, and one more character makes the copy DYNAMIC.
    std::string s200(200, 'a'), s201(201, 'b');
    Qel_SetResult(interp, s200.data(), QEL_RESULT_VOLATILE);
    EXPECT_EQ(interp->resultOwnership, QEL_RESULT_STATIC);
    EXPECT_EQ(interp->resultString, s200);
    Qel_SetResult(interp, s201.data(), QEL_RESULT_VOLATILE);
    EXPECT_EQ(interp->resultOwnership, QEL_RESULT_DYNAMIC);
    EXPECT_EQ(interp->resultString, s201);
    // Source and old result are the same memory here, so the copy has to be finished before the
    // old result is released.
    Qel_SetResult(interp, interp->resultString, QEL_RESULT_VOLATILE); // its own text
    EXPECT_EQ(interp->resultString, s201);
    // Four bytes hold three letters and the NUL. Passing the block as DYNAMIC hands it to the
    // interpreter, so the test does not free it.
    char *dynamic = static_cast<char *>(QelAlloc(4));
    std::strcpy(dynamic, "dyn");
    Qel_SetResult(interp, dynamic, QEL_RESULT_DYNAMIC);
    EXPECT_STREQ(interp->resultString, "dyn");
    // A null text gives an empty string, so resultString can still be read.
    Qel_SetResult(interp, nullptr, QEL_RESULT_STATIC);
    EXPECT_STREQ(interp->resultString, "");
}

TEST_F(InterpTest, AppendingResultsAndElements) {
    Qel_SetResult(interp, const_cast<char *>("abc"), QEL_RESULT_STATIC);
    // The current result is a literal that cannot be written to, so the joined text has to be
    // built in other storage.
    Qel_AppendResult(interp, "def", nullptr);
    EXPECT_STREQ(interp->resultString, "abcdef");
    Qel_ResetResult(interp);
    Qel_SetResult(interp, const_cast<char *>("x"), QEL_RESULT_STATIC);
    // A separating space is added because "x" precedes the element. After the reset below there is
    // nothing before it, and no space appears.
    Qel_AppendElement(interp, "a b");
    EXPECT_STREQ(interp->resultString, "x {a b}");
    Qel_ResetResult(interp);
    Qel_AppendElement(interp, "a b");
    EXPECT_STREQ(interp->resultString, "{a b}");
    std::string big(1000, 'z');
    // The result is not reset first, so the five characters of "{a b}" stay in front of the ten
    // thousand. The empty string adds nothing, and nullptr ends the argument list.
    for (int i = 0; i < 10; i++) Qel_AppendResult(interp, big.c_str(), "", nullptr);
    EXPECT_EQ(std::strlen(interp->resultString), 5u + 10000u);
}

TEST_F(InterpTest, ErrorInfoAndErrorCode) {
    Qel_SetResult(interp, const_cast<char *>("msg"), QEL_RESULT_STATIC);
    // The first call starts errorInfo with the current result, "msg", and the second merely
    // appends. As no code was set, errorCode becomes NONE.
    Qel_AddErrorInfo(interp, " one");
    Qel_AddErrorInfo(interp, " two");
    EXPECT_EQ(var("errorInfo"), "msg one two");
    EXPECT_EQ(var("errorCode"), "NONE");
    Qel_ResetResult(interp);
    // The arguments become one list, with the last one braced for its spaces. The code survives
    // the AddErrorInfo call that follows, which would otherwise leave NONE.
    Qel_SetErrorCode(interp, "ARITH", "IOVERFLOW", "too big a number", nullptr);
    Qel_AddErrorInfo(interp, " again");
    EXPECT_EQ(var("errorInfo"), " again");
    EXPECT_EQ(var("errorCode"), "ARITH IOVERFLOW {too big a number}");
}

std::vector<std::string> events;
void AssocHook(void *data, Qel_Interp *) { events.push_back(static_cast<const char *>(data)); }
// This hook registers another association while the interpreter is being destroyed, so destruction
// has to pick up entries added during its own pass.
void AssocHookAddingAnother(void *, Qel_Interp *interp) {
    events.push_back("first");
    Qel_SetAssocData(interp, "late", AssocHook, (void *)"late");
}
void CommandGone(void *) { events.push_back("command"); }

TEST(InterpLifeTest, AssociationsRunAfterCommandsAtDestruction) {
    events.clear();
    Qel_Interp *interp = Qel_CreateInterp();
    Qel_CreateCommand(interp, "c", NopCmd, nullptr, CommandGone);
    Qel_CallWhenDeleted(interp, AssocHookAddingAnother, nullptr);
    Qel_SetAssocData(interp, "kept", AssocHook, (void *)"kept");
    Qel_SetAssocData(interp, "dropped", AssocHook, (void *)"dropped");
    // Hook and data are matched together: "kept" uses the same hook with other data and stays
    // registered.
    Qel_DontCallWhenDeleted(interp, AssocHook, (void *)"dropped");
    Qel_InterpDeleteProc *hook = nullptr;
    EXPECT_EQ(Qel_GetAssocData(interp, "kept", &hook), (void *)"kept");
    EXPECT_EQ(hook, AssocHook);
    EXPECT_EQ(Qel_GetAssocData(interp, "dropped", nullptr), nullptr);
    Qel_DeleteInterp(interp);
    // The four entries are "command", "first", "kept" and "late". The order of the middle two is
    // left open, so just the ends are checked.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.front(), "command");
    EXPECT_EQ(events.back(), "late");
}

TEST(InterpLifeTest, PreservedInterpreterIsFreedOnLastRelease) {
    events.clear();
    Qel_Interp *interp = Qel_CreateInterp();
    Qel_CallWhenDeleted(interp, AssocHook, (void *)"gone");
    Qel_Preserve(interp);
    // While the interpreter is preserved, this call marks it as deleted but runs no hook. The
    // release below completes the destruction, and after it the test looks at nothing but its own
    // list.
    Qel_DeleteInterp(interp);
    EXPECT_TRUE(Qel_InterpDeleted(interp));
    EXPECT_TRUE(events.empty());
    Qel_Release(interp);
    EXPECT_EQ(events, std::vector<std::string>{"gone"});
}

}  // namespace
