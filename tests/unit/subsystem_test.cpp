// Interpreters made from command and subsystem tables: the core runs each row's
// set-up at creation and its clean-up at destruction, in table order, and a slave
// is made from the tables of its master.
#include "qel.h"
#include "core/core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The set-up and clean-up procedures get no data pointer, so they record their calls here. Every
// interpreter made from these tables adds to it, and a test that reads it clears it first.
std::vector<std::string> steps;

int EchoCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    // QEL_RESULT_VOLATILE has the text copied, since argv belongs to the caller.
    Qel_SetResult(interp, const_cast<char *>(argc > 1 ? argv[1] : ""), QEL_RESULT_VOLATILE);
    return QEL_OK;
}

void SetupFirst(Qel_Interp *) { steps.push_back("setup first"); }
void SetupSecond(Qel_Interp *) { steps.push_back("setup second"); }
void CleanupFirst(Qel_Interp *) { steps.push_back("cleanup first"); }
void CleanupSecond(Qel_Interp *) { steps.push_back("cleanup second"); }
int InitialiseLibrary(Qel_Interp *) { return QEL_OK; }

const BuiltinCommand commands[] = {{"echo", EchoCmd}, {nullptr, nullptr}};
// The row "none" has a name but no procedures: it must be skipped without ending the table, or
// "second" would never run. Only the row with a null name ends it.
const QelSubsystem subsystems[] = {
    {"first", SetupFirst, CleanupFirst},
    {"none", nullptr, nullptr},
    {"second", SetupSecond, CleanupSecond},
    {nullptr, nullptr, nullptr},
};
const QelInterpTables tables = {commands, subsystems, InitialiseLibrary};

TEST(SubsystemTable, RowsRunInTableOrderAtCreationAndDestruction) {
    steps.clear();
    Interp *interp = QelNewInterp(&tables);
    EXPECT_EQ(steps, (std::vector<std::string>{"setup first", "setup second"}));
    // The interpreter keeps a pointer to the tables and not a copy, so they must outlive it.
    EXPECT_EQ(interp->tables, &tables);
    Qel_DeleteInterp(interp);
    EXPECT_EQ(steps, (std::vector<std::string>{"setup first", "setup second", "cleanup first",
                                               "cleanup second"}));
}

TEST(SubsystemTable, TheCommandTableIsAllANewInterpreterHas) {
    Interp *interp = QelNewInterp(&tables);
    Qel_CommandInfo info;
    EXPECT_EQ(Qel_GetCommandInfo(interp, "echo", &info), 1);
    EXPECT_EQ(info.procedure, EchoCmd);
    // Even a basic command such as set is unknown when the table has no row for it.
    EXPECT_EQ(Qel_GetCommandInfo(interp, "set", &info), 0);
    Qel_DeleteInterp(interp);
}

TEST(SubsystemTable, ASlaveIsMadeFromItsMastersTables) {
    Qel_Interp *master = Qel_CreateInterp();
    Qel_Interp *slave = Qel_CreateSlave(master, "s", 0);
    ASSERT_NE(slave, nullptr);
    EXPECT_EQ(QelAsInterp(slave)->tables, QelAsInterp(master)->tables);
    // Deleting the master deletes its slave as well, so the slave is not deleted here.
    Qel_DeleteInterp(master);
}

}  // namespace
