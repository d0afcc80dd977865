// A host changing what a running procedure relies on, from a command the procedure's
// loop calls: command traces created in mid-run, built-ins replaced, restored and
// deleted through the C interface, the procedure's locals read and written by name,
// and linked variables changed behind the script's back. Each later turn of the
// loop must see the change.
#include "qel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Ties one interpreter to one C++ callback, so a test picks the exact loop turn at which the C
// side interferes. A test sets action, defines a procedure p through run, then runs p; each `host
// N` inside the loop comes back through HostCmd to action in the middle of the evaluation. The
// result of p then lists what every turn saw.
class HostChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        interp = Qel_CreateInterp();
        Qel_CreateCommand(interp, "host", HostCmd, this, nullptr);
    }
    void TearDown() override { Qel_DeleteInterp(interp); }

    // `host TURN` runs the action with the turn it is given.
    static int HostCmd(void *data, Qel_Interp *, int argc, const char *argv[]) {
        // argc counts the command's own name, so 2 means exactly one argument. An action that was
        // not set is skipped, since calling an empty std::function throws. std::stoi throws on
        // text that is no number, so scripts must pass digits.
        auto *test = static_cast<HostChangeTest *>(data);
        if (test->action && argc == 2) test->action(std::stoi(argv[1]));
        return QEL_OK;
    }

    std::string run(const char *script) {
        // A failed script does not stop the test here: the error text is returned and then fails
        // the caller's comparison as well.
        EXPECT_EQ(Qel_Eval(interp, script), QEL_OK) << interp->resultString;
        return interp->resultString;
    }

    Qel_Interp *interp = nullptr;
    std::function<void(int)> action;
};

// Words joined by spaces: what a host command or a trace was given.
std::string Joined(int argc, const char *argv[]) {
    std::string text;
    // Braces are gone by the time words arrive and none are put back, so `if {$i == 1} {host 1}`
    // reads "if $i == 1 host 1".
    for (int i = 0; i < argc; i++) text += (i ? " " : "") + std::string(argv[i]);
    return text;
}

int HostIncrCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    std::string answer = "host: " + Joined(argc, argv);
    // answer dies when this function returns, so it is handed over as volatile and not as text the
    // interpreter may keep pointing to.
    Qel_SetResult(interp, answer.data(), QEL_RESULT_VOLATILE);
    return QEL_OK;
}

void RecordCommand(void *data, Qel_Interp *, int level, const char *command, Qel_CommandProc *,
                   void *, int argc, const char *argv[]) {
    // Each record holds the level, the command as written and its words after substitution: "3
    // {set x $i} set x 1".
    static_cast<std::vector<std::string> *>(data)->push_back(
        std::to_string(level) + " {" + command + "} " + Joined(argc, argv));
}

}  // namespace

TEST_F(HostChangeTest, TraceCreatedMidLoopSeesEveryLaterCommand) {
    std::vector<std::string> seen;
    Qel_Trace trace = nullptr;
    // The level bound of 100 is far above the deepest level recorded here, 3. The action runs
    // once, as the script calls host only when i is 1.
    action = [&](int) { trace = Qel_CreateTrace(interp, 100, RecordCommand, &seen); };
    run("proc p {} {\n"
        "    set r {}\n"
        "    for {set i 0} {$i < 3} {incr i} {\n"
        "        if {$i == 1} {host 1}\n"
        "        set x $i; incr x\n"
        "        lappend r $x\n"
        "    }\n"
        "    set r\n"
        "}");
    EXPECT_EQ(run("p"), "1 2 3");
    ASSERT_NE(trace, nullptr);
    // The trace must go before seen does: seen ends with this test body, while the interpreter
    // lives until TearDown.
    Qel_DeleteTrace(interp, trace);
    // The record starts right after host returns, in the turn where i is 1, with `set x $i`. The
    // `for` itself began before the trace and is absent. Body commands and `incr i` are at level
    // 3, and the closing `set r` is at 2.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "3 {set x $i} set x 1",
                        "3 {incr x} incr x",
                        "3 {lappend r $x} lappend r 2",
                        "3 {incr i} incr i",
                        "3 {if {$i == 1} {host 1}} if $i == 1 host 1",
                        "3 {set x $i} set x 2",
                        "3 {incr x} incr x",
                        "3 {lappend r $x} lappend r 3",
                        "3 {incr i} incr i",
                        "2 {set r} set r",
                    }));
}

TEST_F(HostChangeTest, BuiltinReplacedRestoredAndDeletedMidLoop) {
    Qel_CommandInfo builtin;
    ASSERT_EQ(Qel_GetCommandInfo(interp, "incr", &builtin), 1);
    // Only the procedure differs from the saved record, which is kept unchanged so that turn 2 can
    // put it back.
    Qel_CommandInfo hosted = builtin;
    hosted.procedure = HostIncrCmd;
    // Turn 0 matches no case and shows the built-in untouched. Turns 1 and 3 reach the same
    // procedure by two routes: editing the command's record and creating a command over it.
    action = [&](int turn) {
        switch (turn) {
        case 1: Qel_SetCommandInfo(interp, "incr", &hosted); break;
        case 2: Qel_SetCommandInfo(interp, "incr", &builtin); break;
        case 3: Qel_CreateCommand(interp, "incr", HostIncrCmd, nullptr, nullptr); break;
        case 4: Qel_DeleteCommand(interp, "incr"); break;
        }
    };
    run("proc p {} {\n"
        "    set n 0\n"
        "    foreach turn {0 1 2 3 4} {\n"
        "        host $turn\n"
        "        lappend r [catch {incr n} m] $m\n"
        "    }\n"
        "    set r\n"
        "}");
    // Each turn adds a catch code and a message. n goes to 1, stays there while the host's
    // procedure answers, goes to 2 once the built-in is back, and the deleted command gives code
    // 1.
    EXPECT_EQ(run("p"), "0 1 0 {host: incr n} 0 2 0 {host: incr n} 1 {invalid command name \"incr\"}");
}

// The evaluator runs if itself; a host's procedure put in its place is called instead.
TEST_F(HostChangeTest, IfReplacedAndRestoredMidLoop) {
    Qel_CommandInfo builtin;
    ASSERT_EQ(Qel_GetCommandInfo(interp, "if", &builtin), 1);
    Qel_CommandInfo hosted = builtin;
    hosted.procedure = HostIncrCmd;
    action = [&](int turn) { Qel_SetCommandInfo(interp, "if", turn == 1 ? &hosted : &builtin); };
    run("proc p {} {\n"
        "    foreach turn {0 1 2} {\n"
        "        host $turn\n"
        "        lappend r [if {$turn < 5} {set turn}]\n"
        "    }\n"
        "    set r\n"
        "}");
    // The host's procedure gets the condition and the body as plain unevaluated words, hence the
    // literal `$turn < 5`. Turns 0 and 2 run the body and yield the turn number.
    EXPECT_EQ(run("p"), "0 {host: if $turn < 5 set turn} 2");
}

TEST_F(HostChangeTest, HostReadsAndWritesLocalsByName) {
    std::vector<std::string> seen;
    action = [&](int turn) {
        // The value is read and copied before the lines below change or remove x, so seen holds
        // what the script left.
        const char *x = Qel_GetVar(interp, "x", 0);
        seen.push_back(x ? x : "(none)");
        if (turn == 1) Qel_SetVar(interp, "x", "40", 0);
        if (turn == 2) Qel_UnsetVar(interp, "x", 0);
        if (turn == 3) Qel_SetVar(interp, "made", "by host", 0);
    };
    run("proc p {} {\n"
        "    set x 0\n"
        "    foreach turn {1 2 3} {\n"
        "        if {[info exists x]} {incr x}\n"
        "        host $turn\n"
        "        lappend r [info exists x]\n"
        "        if {[info exists x]} {lappend r $x}\n"
        "    }\n"
        "    lappend r $made [lsort [info locals]]\n"
        "}");
    // Turn 1 raises x to 1 and the host makes it 40. Turn 2 raises that to 41 before the host
    // unsets it, so turns 2 and 3 add only 0. The script never assigns made, yet it reads it and
    // finds it among its locals, where x no longer appears.
    EXPECT_EQ(run("p"), "1 40 0 0 {by host} {made r turn}");
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "41", "(none)"}));
}

TEST_F(HostChangeTest, LinkedVariableChangedBehindTheScript) {
    int counter = 5;
    ASSERT_EQ(Qel_LinkVar(interp, "counter", &counter, QEL_LINKED_INTEGER), QEL_OK);
    // The C variable is changed directly and the interpreter is not told, so the script's next
    // read has to fetch it.
    action = [&](int turn) { counter += 100 * turn; };
    run("proc p {} {\n"
        "    global counter\n"
        "    foreach turn {1 2} {\n"
        "        host $turn\n"
        "        lappend r $counter\n"
        "        incr counter\n"
        "    }\n"
        "    set r\n"
        "}");
    // 5 + 100 gives 105, the script's incr makes 106, then + 200 gives 306 and the last incr
    // leaves 307 in the C variable.
    EXPECT_EQ(run("p"), "105 306");
    EXPECT_EQ(counter, 307);
    // counter is on this function's stack, so the link must end before the function does.
    Qel_UnlinkVar(interp, "counter");
}
