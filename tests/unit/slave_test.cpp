// Slave interpreters, aliases and safe interpreters through the C interface.
#include "qel.h"
#include "interp/interp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The fixture owns one master interpreter per test, and TearDown deletes whatever the pointer
// holds then. A test that deletes the master itself must therefore store a new one before it ends.
class SlaveTest : public ::testing::Test {
protected:
    void SetUp() override { master = Qel_CreateInterp(); }
    void TearDown() override { Qel_DeleteInterp(master); }
    // Code and result are folded into one text so that a single comparison checks both: "0:" is
    // success with an empty result, "1:..." an error with its message.
    std::string eval(Qel_Interp *interp, const char *script) {
        int code = Qel_Eval(interp, script);
        return std::to_string(code) + ":" + interp->resultString;
    }
    Qel_Interp *master = nullptr;
};

TEST_F(SlaveTest, CreateFindAndClimb) {
    Qel_Interp *a = Qel_CreateSlave(master, "a", 1);
    ASSERT_NE(a, nullptr);
    // A path is a list of names walked downwards from the interpreter given, so "a b" creates b
    // inside a. The 0 asks for an unsafe slave, but the parent's safety wins.
    Qel_Interp *b = Qel_CreateSlave(master, "a b", 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Qel_IsSafe(b), 1) << "a slave of a safe interpreter is safe";
    EXPECT_EQ(Qel_GetSlave(master, "a"), a);
    // "{a} b" parses to the same two names as "a b". A lone "{" is no valid list, and the lookup
    // further down then gives null instead of an error message.
    EXPECT_EQ(Qel_GetSlave(master, "{a} b"), b);
    EXPECT_EQ(Qel_GetSlave(a, "b"), b);
    EXPECT_EQ(Qel_GetSlave(master, ""), master);
    EXPECT_EQ(Qel_GetSlave(master, "a c"), nullptr);
    EXPECT_EQ(Qel_GetSlave(master, "{"), nullptr);
    EXPECT_STREQ(master->resultString, "") << "lookups leave no message";
    EXPECT_EQ(Qel_GetMaster(b), a);
    EXPECT_EQ(Qel_GetMaster(a), master);
    EXPECT_EQ(Qel_GetMaster(master), nullptr);
    EXPECT_EQ(Qel_GetMaster(nullptr), nullptr);

    ASSERT_EQ(Qel_GetInterpPath(master, b), QEL_OK);
    EXPECT_STREQ(master->resultString, "a b");
    Qel_ResetResult(master);
    EXPECT_EQ(Qel_GetInterpPath(master, master), QEL_OK);
    EXPECT_STREQ(master->resultString, "");
    // Paths only lead downwards. The master does not lie below b, so this fails, and it fails
    // without a message.
    EXPECT_EQ(Qel_GetInterpPath(b, master), QEL_ERROR);
    EXPECT_STREQ(b->resultString, "");
}

TEST_F(SlaveTest, CreateFailures) {
    EXPECT_EQ(Qel_CreateSlave(nullptr, "x", 1), nullptr);
    EXPECT_EQ(Qel_CreateSlave(master, nullptr, 1), nullptr);
    ASSERT_NE(Qel_CreateSlave(master, "x", 1), nullptr);
    EXPECT_EQ(Qel_CreateSlave(master, "x", 1), nullptr);
    EXPECT_STREQ(master->resultString, "interpreter named \"x\" already exists, cannot create");
    Qel_ResetResult(master);
    // Only the last name is created; the ones before it must exist. The message names the part
    // that could not be found, "y", not the whole path.
    EXPECT_EQ(Qel_CreateSlave(master, "y z", 1), nullptr);
    EXPECT_STREQ(master->resultString, "interpreter named \"y\" not found");
}

TEST_F(SlaveTest, DeletingTheSlaveDirectlyTakesItsCommandAway) {
    Qel_Interp *s = Qel_CreateSlave(master, "s", 1);
    ASSERT_NE(s, nullptr);
    // The extra hold keeps the interpreter record alive across the deletion. Without it the
    // master's command would already be gone when the next script calls it.
    Qel_Preserve(s);
    Qel_DeleteInterp(s);
    // Still preserved: the command stays but refuses to work.
    EXPECT_EQ(eval(master, "s eval {set x 1}"), "1:interpreter s has been deleted");
    Qel_Release(s);
    // The release ends the last hold, and both the command and the entry in the slave list
    // disappear. Two empty answers print as "{} {}".
    EXPECT_EQ(eval(master, "list [info commands s] [interp slaves]"), "0:{} {}");
}

TEST_F(SlaveTest, DeletingTheMasterDestroysSlavesAndAliases) {
    Qel_Interp *other = Qel_CreateInterp();
    Qel_Interp *s = Qel_CreateSlave(master, "s", 1);
    ASSERT_NE(s, nullptr);
    // Here the interpreter holding the alias outlives the target. Deleting the master must take
    // the command out of "other", or it would lead to a freed interpreter.
    ASSERT_EQ(Qel_CreateAlias(other, "intoMaster", master, "set", 0, nullptr), QEL_OK);
    ASSERT_EQ(Qel_CreateAlias(s, "up", master, "set", 0, nullptr), QEL_OK);
    Qel_DeleteInterp(master);
    // The slave went with its master, so s must not be used from here on. The new master is for
    // TearDown.
    master = Qel_CreateInterp();
    EXPECT_EQ(eval(other, "info commands intoMaster"), "0:");
    Qel_DeleteInterp(other);
}

// Each argument is appended as a list element, so word boundaries stay visible: an argument
// containing a space comes back in braces.
int Words(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    for (int i = 0; i < argc; i++) Qel_AppendElement(interp, argv[i]);
    return QEL_OK;
}

TEST_F(SlaveTest, AliasThroughTheInterface) {
    Qel_Interp *s = Qel_CreateSlave(master, "s", 1);
    ASSERT_NE(s, nullptr);
    Qel_CreateCommand(master, "words", Words, nullptr, nullptr);
    const char *extra[] = {"one", "two words"};
    ASSERT_EQ(Qel_CreateAlias(s, "w", master, "words", 2, extra), QEL_OK);
    EXPECT_STREQ(s->resultString, "w");
    // The call becomes the target name, the two stored words and then the caller's own, so Words
    // sees four arguments.
    EXPECT_EQ(eval(s, "w three"), "0:w one {two words} three");

    Qel_Interp *target = nullptr;
    const char *targetName = nullptr;
    int count = -1;
    const char *const *args = nullptr;
    ASSERT_EQ(Qel_GetAlias(s, "w", &target, &targetName, &count, &args), QEL_OK);
    EXPECT_EQ(target, master);
    EXPECT_STREQ(targetName, "words");
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(args[0], "one");
    EXPECT_STREQ(args[1], "two words");
    // A caller may pass null for the outputs it does not want, which makes this a plain test for
    // existence.
    EXPECT_EQ(Qel_GetAlias(s, "w", nullptr, nullptr, nullptr, nullptr), QEL_OK);

    Qel_ResetResult(master);
    ASSERT_EQ(Qel_GetAliases(master, "s"), QEL_OK);
    EXPECT_STREQ(master->resultString, "w");
    Qel_ResetResult(master);
    EXPECT_EQ(Qel_GetAliases(master, "nosuch"), QEL_ERROR);
    EXPECT_STREQ(master->resultString, "interpreter \"nosuch\" not found");

    EXPECT_EQ(Qel_CreateAlias(nullptr, "w", master, "words", 0, nullptr), QEL_ERROR);
    EXPECT_EQ(Qel_CreateAlias(s, "w", master, nullptr, 0, nullptr), QEL_ERROR);
    EXPECT_EQ(Qel_GetAlias(nullptr, "w", nullptr, nullptr, nullptr, nullptr), QEL_ERROR);
}

TEST_F(SlaveTest, GetAliasOnAnInterpreterThatNeverHadOne) {
    EXPECT_EQ(Qel_GetAlias(master, "x", nullptr, nullptr, nullptr, nullptr), QEL_ERROR);
    EXPECT_STREQ(master->resultString, "alias \"x\" not found");
}

TEST_F(SlaveTest, PreventAliasLoopOnlyConcernsAliases) {
    // Words is not the alias procedure, so there is no chain to follow and its null data does no
    // harm.
    EXPECT_EQ(QelPreventAliasLoop(master, master, "x", Words, nullptr), QEL_OK);
    ASSERT_EQ(Qel_CreateAlias(master, "a", master, "b", 0, nullptr), QEL_OK);
    Qel_CommandInfo info;
    ASSERT_EQ(Qel_GetCommandInfo(master, "a", &info), 1);
    // The alias "a" leads to "b". Under the name "c" it still ends outside itself, but under the
    // name "b" it would call itself, which the next check refuses.
    EXPECT_EQ(QelPreventAliasLoop(master, master, "c", info.procedure, info.procedureData),
              QEL_OK);
    Qel_ResetResult(master);
    EXPECT_EQ(QelPreventAliasLoop(master, master, "b", info.procedure, info.procedureData),
              QEL_ERROR);
    EXPECT_STREQ(master->resultString, "cannot define or rename alias \"a\": would create a loop");
}

TEST_F(SlaveTest, BreakIntoAnIdleTargetIsAnError) {
    Qel_Interp *s = Qel_CreateSlave(master, "s", 1);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Qel_CreateAlias(s, "brk", master, "break", 0, nullptr), QEL_OK);
    // The alias runs "return -code 4 x", and 4 is the code for continue, as the message expected
    // below shows.
    const char *continueWords[] = {"-code", "4", "x"};
    ASSERT_EQ(Qel_CreateAlias(s, "ret", master, "return", 3, continueWords), QEL_OK);
    // The slave lets the code through, so what arrives is the master's conversion.
    Qel_AllowExceptions(s);
    EXPECT_EQ(eval(s, "brk"), "1:invoked \"break\" outside of a loop");
    Qel_AllowExceptions(s);
    EXPECT_EQ(eval(s, "ret"), "1:invoked \"continue\" outside of a loop");
}

TEST_F(SlaveTest, MakeSafeAndIsSafe) {
    EXPECT_EQ(Qel_IsSafe(nullptr), 0);
    EXPECT_EQ(Qel_MakeSafe(nullptr), QEL_ERROR);
    EXPECT_EQ(Qel_IsSafe(master), 0);
    ASSERT_EQ(Qel_MakeSafe(master), QEL_OK);
    EXPECT_EQ(Qel_IsSafe(master), 1);
    EXPECT_EQ(eval(master, "info commands exec"), "0:");
    EXPECT_EQ(eval(master, "info exists env"), "0:0");
    EXPECT_NE(std::getenv("PATH"), nullptr) << "the process keeps its environment";
}

TEST_F(SlaveTest, MakeSafeSeesThroughRenamedCommands) {
    // A script run before the conversion hides "open" under a safe name and replaces
    // "info" so that it lies about the command table.
    ASSERT_EQ(eval(master, "rename set setx; rename open set; rename info realInfo;"
                           " proc info args {return puts}"),
              "0:");
    ASSERT_EQ(Qel_MakeSafe(master), QEL_OK);
    Qel_CommandInfo info;
    // All three renamed built-ins are gone: "set" because it really was open, "setx" and
    // "realInfo" although they held ordinary commands. The replaced "info" would have reported
    // only puts, so its answer cannot have guided the removal.
    EXPECT_EQ(Qel_GetCommandInfo(master, "set", &info), 0);
    EXPECT_EQ(Qel_GetCommandInfo(master, "realInfo", &info), 0);
    EXPECT_EQ(Qel_GetCommandInfo(master, "setx", &info), 0);
    EXPECT_EQ(Qel_GetCommandInfo(master, "puts", &info), 1);
    // A procedure under a safe name stays: it runs with the interpreter's own rights.
    EXPECT_EQ(eval(master, "info"), "0:puts");
}

TEST_F(SlaveTest, UnsafeRequestBelowASafeInterpreterIsSafe) {
    Qel_Interp *s = Qel_CreateSlave(master, "s", 1);
    ASSERT_NE(s, nullptr);
    Qel_Interp *inner = Qel_CreateSlave(s, "inner", 0);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(Qel_IsSafe(inner), 1);
    EXPECT_EQ(eval(s, "inner eval {info commands exec}"), "0:");
}

}  // namespace
