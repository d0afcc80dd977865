// The resource limits family: each limit stops a safe slave's runaway script near its
// bound with the limit's error in the master, the process's memory stays within a
// memory limit, and a host handler may raise a limit when it is reached.
#include "qel.h"
#include "heapwatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

class LimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeapWatch::available();
        master = Qel_CreateInterp();
        slave = Qel_CreateSlave(master, "s", 1);
        ASSERT_NE(slave, nullptr);
    }
    void TearDown() override { Qel_DeleteInterp(master); }

    // Evaluates script in the slave on the master's behalf; returns the master's code.
    int runInSlave(const std::string &script) {
        std::string call = "s eval {" + script + "}";
        Clock::time_point start = Clock::now();
        HeapWatch::reset();
        baseline = HeapWatch::held();
        int code = Qel_Eval(master, call.c_str());
        elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return code;
    }
    std::string masterVar(const char *name) {
        const char *value = Qel_GetVar(master, name, QEL_VAR_GLOBAL);
        return value ? value : "";
    }
    // A number the slave computes, read with every limit removed.
    long long slaveNumber(const char *script) {
        for (int type = QEL_LIMIT_COMMANDS; type <= QEL_LIMIT_SIZE; type++) {
            Qel_ClearLimit(slave, type);
        }
        EXPECT_EQ(Qel_Eval(slave, script), QEL_OK) << slave->resultString;
        return std::stoll(slave->resultString);
    }

    Qel_Interp *master = nullptr;
    Qel_Interp *slave = nullptr;
    double elapsedMs = 0;
    long long baseline = 0;
};

// One runaway script of a safe slave, the limit that stops it, and the slave's
// measure of how far it got (commands started, or bytes of the value it built).
struct Case {
    const char *name;
    int type;
    int64_t bound;
    const char *setup;   // run before the limit is set
    const char *script;  // run under the limit
    const char *measure; // where the slave stopped, or null for time limits
    int64_t atLeast;     // the least it must have got to
    const char *message;
    const char *errorCode;
};

const Case kCases[] = {
    {"loop", QEL_LIMIT_COMMANDS, 100000, "set n 0", "while 1 {incr n}", "expr {2 * $n + 1}",
     90000, "command count limit exceeded", "LIMIT COMMANDS 100000"},
    // Every command started here is one the interpreter counts in info cmdcount.
    {"recursion", QEL_LIMIT_COMMANDS, 50000, "proc r {} {catch {r}; r}; set start [info cmdcount]",
     "r", "expr {[info cmdcount] - $start - 3}", 45000, "command count limit exceeded",
     "LIMIT COMMANDS 50000"},
    {"loop", QEL_LIMIT_TIME, 300, "", "while 1 {}", nullptr, 0, "time limit exceeded",
     "LIMIT TIME 300"},
    {"recursion", QEL_LIMIT_TIME, 300, "proc r {} {catch {r}; r}", "r", nullptr, 0,
     "time limit exceeded", "LIMIT TIME 300"},
    // Doubling stops where the next value would not fit; many small values get close.
    {"append", QEL_LIMIT_MEMORY, 9000000, "set x a", "while 1 {append x $x}",
     "string length $x", 1000000, "memory limit exceeded", "LIMIT MEMORY 9000000"},
    {"array", QEL_LIMIT_MEMORY, 4000000, "unset x; set i 0", "while 1 {set a([incr i]) [format %100d 1]}",
     "set i", 5000, "memory limit exceeded", "LIMIT MEMORY 4000000"},
    {"append", QEL_LIMIT_SIZE, 1100000, "set x a", "while 1 {append x $x}", "string length $x",
     1000000, "value size limit exceeded", "LIMIT SIZE 1100000"},
    // Nothing is built: the width is refused before the field is allocated.
    {"format", QEL_LIMIT_SIZE, 95000, "set x {}", "set x [format %2000000000d 1]",
     "string length $x", 0, "value size limit exceeded", "LIMIT SIZE 95000"},
    {"lsort", QEL_LIMIT_TIME, 200,
     "set l {}; for {set i 0} {$i < 300000} {incr i} {lappend l [expr {($i * 7919) % 300007}]}",
     "while 1 {lsort -integer $l}", nullptr, 0, "time limit exceeded", "LIMIT TIME 200"},
    {"regexp", QEL_LIMIT_TIME, 200,
     "set s a; while {[string length $s] < 4000000} {append s $s}", "regexp {(a|aa)*[bc]} $s",
     nullptr, 0, "time limit exceeded", "LIMIT TIME 200"},
    {"sleep", QEL_LIMIT_TIME, 200, "", "after 100000; vwait forever", nullptr, 0,
     "time limit exceeded", "LIMIT TIME 200"},
    {"vwait", QEL_LIMIT_TIME, 200, "", "after 100000 {set x 1}; vwait x", nullptr, 0,
     "time limit exceeded", "LIMIT TIME 200"},
};

// Time limits may end late by this much, on the best of a few tries.
constexpr double kTimeSlackMs = 50;
constexpr int kTimeAttempts = 3;
// What the heap may hold past a memory limit: the evaluator's own records and stacks.
constexpr long long kMemoryOverhead = 1 << 20;

TEST_F(LimitTest, EachLimitStopsARunawaySlaveNearItsBound) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " under " + c.errorCode);
        ASSERT_EQ(Qel_Eval(slave, c.setup), QEL_OK) << slave->resultString;
        // A machine busy with other work may hold the process back past a deadline;
        // a late stop counts only when it happens on every try.
        for (int attempt = 0; attempt < kTimeAttempts; attempt++) {
            ASSERT_EQ(Qel_SetLimit(slave, c.type, c.bound), QEL_OK);
            ASSERT_EQ(runInSlave(c.script), QEL_ERROR);
            if (c.type != QEL_LIMIT_TIME || elapsedMs <= c.bound + kTimeSlackMs) break;
        }
        EXPECT_STREQ(master->resultString, c.message);
        EXPECT_EQ(masterVar("errorCode"), c.errorCode);
        if (c.type == QEL_LIMIT_TIME) {
            EXPECT_GE(elapsedMs, c.bound - 1.0);
            EXPECT_LE(elapsedMs, c.bound + kTimeSlackMs);
            std::printf("%-10s time %6lld ms: stopped after %.1f ms\n", c.name,
                        static_cast<long long>(c.bound), elapsedMs);
        } else {
            long long reached = slaveNumber(c.measure);
            EXPECT_LE(reached, c.bound);
            if (c.type == QEL_LIMIT_MEMORY && HeapWatch::available()) {
                EXPECT_LE(HeapWatch::highest() - baseline, c.bound + kMemoryOverhead);
            }
            if (c.type == QEL_LIMIT_MEMORY) reached = std::min<long long>(reached, c.bound);
            EXPECT_GE(reached, c.atLeast);
            std::printf("%-10s %s %lld: stopped at %lld, heap peak +%lld bytes\n", c.name,
                        c.errorCode + 6, static_cast<long long>(c.bound), reached,
                        HeapWatch::highest() - baseline);
        }
        for (int type = QEL_LIMIT_COMMANDS; type <= QEL_LIMIT_SIZE; type++) {
            Qel_ClearLimit(slave, type);
        }
        ASSERT_EQ(Qel_Eval(master, "s eval {set after ok}"), QEL_OK) << master->resultString;
    }
}

TEST_F(LimitTest, MemoryHeldByTheSlaveStaysWithinTheLimit) {
    ASSERT_EQ(Qel_SetLimit(slave, QEL_LIMIT_MEMORY, 4000000), QEL_OK);
    ASSERT_EQ(runInSlave("set i 0; while 1 {lappend l [format %100d [incr i]]; set a($i) x}"),
              QEL_ERROR);
    EXPECT_STREQ(master->resultString, "memory limit exceeded");
    if (HeapWatch::available()) {
        EXPECT_LE(HeapWatch::highest() - baseline, 4000000 + kMemoryOverhead);
    }
    // The slave keeps what it held; removing the limit lets it go on.
    Qel_ClearLimit(slave, QEL_LIMIT_MEMORY);
    EXPECT_EQ(Qel_Eval(master, "s eval {expr {[llength $l] > 1000 && $i > 1000}}"), QEL_OK);
    EXPECT_STREQ(master->resultString, "1");
}

TEST_F(LimitTest, BgerrorStoppedByALimitReportsNothing) {
    ASSERT_EQ(Qel_Eval(slave, "proc bgerror m {while 1 {}}; after 0 {error oops}"), QEL_OK);
    Qel_SetLimit(slave, QEL_LIMIT_COMMANDS, 100);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Qel_Eval(master, "update"), QEL_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

struct Extensions {
    int calls = 0;
    Qel_Interp *seen = nullptr;
    int type = -1;
};

void ExtendTwice(void *data, Qel_Interp *interp, int type) {
    auto *extensions = static_cast<Extensions *>(data);
    extensions->seen = interp;
    extensions->type = type;
    if (++extensions->calls <= 2) Qel_SetLimit(interp, QEL_LIMIT_TIME, 100);
}

TEST_F(LimitTest, HandlerExtendsATimeLimitTwiceThenLetsItFire) {
    Extensions extensions;
    Qel_SetLimitHandler(slave, ExtendTwice, &extensions);
    for (int attempt = 0; attempt < kTimeAttempts; attempt++) { // as above
        extensions = Extensions{};
        ASSERT_EQ(Qel_SetLimit(slave, QEL_LIMIT_TIME, 100), QEL_OK);
        ASSERT_EQ(runInSlave("while 1 {}"), QEL_ERROR);
        if (elapsedMs <= 300 + kTimeSlackMs) break;
    }
    EXPECT_STREQ(master->resultString, "time limit exceeded");
    EXPECT_EQ(extensions.calls, 3);
    EXPECT_EQ(extensions.seen, slave);
    EXPECT_EQ(extensions.type, QEL_LIMIT_TIME);
    EXPECT_GE(elapsedMs, 300 - 1.0);
    EXPECT_LE(elapsedMs, 300 + kTimeSlackMs);
}

void RaiseCommands(void *data, Qel_Interp *interp, int) {
    if (++*static_cast<int *>(data) == 1) Qel_SetLimit(interp, QEL_LIMIT_COMMANDS, 1000);
}

TEST_F(LimitTest, HandlerRaisingACommandsLimitLetsTheScriptGoOn) {
    int calls = 0;
    Qel_SetLimitHandler(slave, RaiseCommands, &calls);
    ASSERT_EQ(Qel_SetLimit(slave, QEL_LIMIT_COMMANDS, 100), QEL_OK);
    ASSERT_EQ(runInSlave("set n 0; while {$n < 200} {incr n}; set n"), QEL_OK)
        << master->resultString;
    EXPECT_STREQ(master->resultString, "200");
    EXPECT_EQ(calls, 1);
}

TEST_F(LimitTest, SetReadAndClear) {
    int64_t value = -1;
    EXPECT_EQ(Qel_GetLimit(slave, QEL_LIMIT_SIZE, &value), 0);
    EXPECT_EQ(Qel_SetLimit(slave, QEL_LIMIT_SIZE, 123), QEL_OK);
    EXPECT_EQ(Qel_GetLimit(slave, QEL_LIMIT_SIZE, &value), 1);
    EXPECT_EQ(value, 123);
    Qel_ClearLimit(slave, QEL_LIMIT_SIZE);
    EXPECT_EQ(Qel_GetLimit(slave, QEL_LIMIT_SIZE, &value), 0);
    EXPECT_EQ(Qel_SetLimit(slave, 4, 1), QEL_ERROR);
    EXPECT_EQ(Qel_SetLimit(slave, -1, 1), QEL_ERROR);
    EXPECT_EQ(Qel_SetLimit(slave, QEL_LIMIT_TIME, -5), QEL_ERROR);
    EXPECT_EQ(Qel_GetLimit(slave, 7, &value), 0);
    // The script interface reads what the host set.
    Qel_SetLimit(slave, QEL_LIMIT_COMMANDS, 77);
    ASSERT_EQ(Qel_Eval(master, "interp limit s commands"), QEL_OK);
    EXPECT_STREQ(master->resultString, "77");
}

TEST_F(LimitTest, HostLimitOnItsOwnInterpreterFailsItsEvaluation) {
    ASSERT_EQ(Qel_SetLimit(master, QEL_LIMIT_COMMANDS, 50), QEL_OK);
    EXPECT_EQ(Qel_Eval(master, "catch {while 1 {}}; set done 1"), QEL_ERROR);
    EXPECT_STREQ(master->resultString, "command count limit exceeded");
    EXPECT_EQ(masterVar("errorCode"), "LIMIT COMMANDS 50");
    EXPECT_EQ(Qel_GetVar(master, "done", QEL_VAR_GLOBAL), nullptr);
    // Its slaves are bounded by it too.
    Qel_SetLimit(master, QEL_LIMIT_COMMANDS, 1000);
    EXPECT_EQ(Qel_Eval(slave, "while 1 {}"), QEL_ERROR);
    EXPECT_STREQ(slave->resultString, "command count limit exceeded");
    Qel_ClearLimit(master, QEL_LIMIT_COMMANDS);
    EXPECT_EQ(Qel_Eval(master, "set done 1"), QEL_OK);
}

TEST_F(LimitTest, SlaveDeletedWhileLimitedLeavesNothingBehind) {
    Qel_SetLimit(slave, QEL_LIMIT_MEMORY, 1000000);
    ASSERT_EQ(Qel_Eval(master, "s eval {set x [format %5000d 1]}; set y [s eval {set x}]"),
              QEL_OK);
    // The master still holds a value the slave built after the slave is gone.
    ASSERT_EQ(Qel_Eval(master, "interp delete s; string length $y"), QEL_OK);
    EXPECT_STREQ(master->resultString, "5000");
}

int DeleteItself(void *, Qel_Interp *interp, int, const char *[]) {
    Qel_DeleteInterp(interp);
    return QEL_OK;
}

TEST_F(LimitTest, InterpreterDestroyedAsItsLimitedEvaluationEnds) {
    Qel_SetLimit(slave, QEL_LIMIT_MEMORY, 1000000);
    Qel_SetLimit(slave, QEL_LIMIT_COMMANDS, 1000);
    Qel_CreateCommand(slave, "deleteItself", DeleteItself, nullptr, nullptr);
    // The slave goes as its evaluation returns; nothing may be charged to it after.
    EXPECT_EQ(Qel_Eval(slave, "set x [format %5000d 1]; deleteItself"), QEL_OK);
    EXPECT_EQ(Qel_Eval(master, "interp exists s"), QEL_OK);
    EXPECT_STREQ(master->resultString, "0");
}

// Fields wide enough to be padded in pieces, so that a time limit can end them, print
// as the platform prints them.
TEST(WideFormatTest, PrintsAsThePlatformDoes) {
    struct Field {
        const char *directive;
        const char *argument;
    };
    const Field fields[] = {
        {"%070000d", "-5"},     {"%-70000d", "5"},       {"% 70000d", "5"},
        {"%+070000d", "7"},     {"%#070000x", "255"},    {"%70000.3d", "-4"},
        {"%.70000d", "-12"},    {"%.70000x", "0"},       {"%#.70000o", "8"},
        {"%80000.70000d", "3"}, {"%70000.90000d", "-3"}, {"%-70000s", "ab"},
        {"%70000s", "ab"},      {"%70000c", "65"},       {"%+070000.3f", "2.5"},
        {"%-70000e", "1.5"},    {"%070000g", "-0.25"},
    };
    Qel_Interp *interp = Qel_CreateInterp();
    for (const Field &f : fields) {
        SCOPED_TRACE(f.directive);
        std::string expected(200000, '\0');
        int length;
        if (std::strchr("sc", f.directive[std::strlen(f.directive) - 1]) && f.argument[0] > '9') {
            length = std::snprintf(expected.data(), expected.size(), f.directive, f.argument);
        } else if (std::strchr("feg", f.directive[std::strlen(f.directive) - 1])) {
            length = std::snprintf(expected.data(), expected.size(), f.directive,
                                   std::atof(f.argument));
        } else {
            length = std::snprintf(expected.data(), expected.size(), f.directive,
                                   std::atoi(f.argument));
        }
        expected.resize(length);
        std::string script = std::string("format {") + f.directive + "} " + f.argument;
        ASSERT_EQ(Qel_Eval(interp, script.c_str()), QEL_OK) << interp->resultString;
        EXPECT_EQ(std::string(interp->resultString), expected);
    }
    Qel_DeleteInterp(interp);
}

}  // namespace
