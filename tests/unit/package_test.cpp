// The package registry and extension loading through the C interface.
#include "qel.h"
#include "packages/packages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Runs scripts and C calls against a new interpreter for each test, made in SetUp and deleted in
// TearDown. The interpreters are separate, but a static package registered through one can be
// loaded into another, and a loaded library keeps its data across them. Tests therefore compare
// what happens in the fixture's interpreter with what happens in a second one.
class PackageTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Qel_CreateInterp(); }
    void TearDown() override { Qel_DeleteInterp(interp); }
    // Joins completion code and result so that one comparison checks both: "0:1.0" is success with
    // the result 1.0, "1:..." an error with its message.
    std::string eval(Qel_Interp *in, const std::string &script) {
        int code = Qel_Eval(in, script.c_str());
        return std::to_string(code) + ":" + in->resultString;
    }
    Qel_Interp *interp = nullptr;
};

TEST_F(PackageTest, EveryInterpreterProvidesQel) {
    EXPECT_STREQ(Qel_PkgRequire(interp, "Qel", nullptr, 0), "7.6");
    EXPECT_STREQ(Qel_PkgRequire(interp, "Qel", "7.0", 0), "7.6");
    // The last argument asks for exactly this version, so 7.6, which satisfied a plain request for
    // 7.0 above, is now a conflict.
    EXPECT_EQ(Qel_PkgRequire(interp, "Qel", "7.0", 1), nullptr);
    EXPECT_STREQ(interp->resultString, "version conflict for package \"Qel\": have 7.6, need 7.0");
}

TEST_F(PackageTest, ProvideAndRequire) {
    EXPECT_EQ(Qel_PkgProvide(interp, "Mine", "2.1"), QEL_OK);
    // 2.1.0 counts as the same version as 2.1, so this is no conflict, and the text given first is
    // kept, as the require below shows.
    EXPECT_EQ(Qel_PkgProvide(interp, "Mine", "2.1.0"), QEL_OK);
    EXPECT_EQ(Qel_PkgProvide(interp, "Mine", "2.2"), QEL_ERROR);
    EXPECT_STREQ(interp->resultString,
                 "conflicting versions provided for package \"Mine\": 2.1, then 2.2");
    Qel_ResetResult(interp);
    EXPECT_STREQ(Qel_PkgRequire(interp, "Mine", "2.0", 0), "2.1");
    EXPECT_EQ(Qel_PkgRequire(interp, "Other", "1", 0), nullptr);
    EXPECT_STREQ(interp->resultString, "can't find package Other 1");
}

TEST_F(PackageTest, RequireRunsTheScriptAtGlobalLevel) {
    // The require happens inside procedure p, yet the script must see level 0 and leave "where"
    // behind as a global variable.
    ASSERT_EQ(eval(interp, "package ifneeded G 1.0 {set where [info level]; package provide G 1.0}"
                           "; proc p {} {package require G}; p"),
              "0:1.0");
    EXPECT_EQ(eval(interp, "set where"), "0:0");
}

// The interpreter that an initialisation procedure last ran in; null while none has run since the
// test cleared it.
Qel_Interp *initialisedIn = nullptr;
int StaticInit(Qel_Interp *interp) {
    initialisedIn = interp;
    Qel_SetVar(interp, "staticInit", "plain", QEL_VAR_GLOBAL);
    return QEL_OK;
}
int StaticSafeInit(Qel_Interp *interp) {
    initialisedIn = interp;
    Qel_SetVar(interp, "staticInit", "safe", QEL_VAR_GLOBAL);
    return QEL_OK;
}

TEST_F(PackageTest, StaticPackages) {
    initialisedIn = nullptr;
    Qel_StaticPackage(interp, "stat", StaticInit, StaticSafeInit);
    EXPECT_EQ(initialisedIn, nullptr) << "registering does not initialise";
    EXPECT_EQ(eval(interp, "info loaded {}"), "0:{{} stat}");
    // Registering with an interpreter marks the package as present there, so this load calls
    // nothing. "stat", "Stat" and "STAT" all find the one package.
    EXPECT_EQ(eval(interp, "load {} Stat"), "0:") << "already initialised here";
    EXPECT_EQ(initialisedIn, nullptr);

    // The slave is created safe, so loading into it must pick StaticSafeInit; the ordinary
    // interpreter below gets StaticInit.
    ASSERT_NE(Qel_CreateSlave(interp, "s", 1), nullptr);
    EXPECT_EQ(eval(interp, "load {} STAT s; s eval {set staticInit}"), "0:safe");
    Qel_Interp *other = Qel_CreateInterp();
    EXPECT_EQ(eval(other, "load {} stat; set staticInit"), "0:plain");
    EXPECT_EQ(initialisedIn, other);
    EXPECT_EQ(eval(other, "info loaded {}"), "0:{{} stat}");
    Qel_DeleteInterp(other);
}

TEST_F(PackageTest, StaticPackageWithoutInitProcedure) {
    Qel_StaticPackage(nullptr, "Bare", nullptr, nullptr);
    EXPECT_EQ(eval(interp, "load {} Bare"), "1:couldn't find procedure Bare_Init");
}

TEST_F(PackageTest, LibraryIsInitialisedOncePerInterpreter) {
    const char *bar = std::getenv("QEL_TEST_BAR");
    ASSERT_NE(bar, nullptr);
    std::string load = std::string("load ") + bar + "; bar";
    std::string first = eval(interp, load);
    ASSERT_EQ(first.substr(0, 2), "0:");
    // The number is what "bar" returns after "0:". It rises by one with each initialisation, so it
    // must stay put in this interpreter and grow in another.
    int count = std::atoi(first.c_str() + 2);
    EXPECT_EQ(eval(interp, load), "0:" + std::to_string(count));
    Qel_Interp *other = Qel_CreateInterp();
    EXPECT_EQ(eval(other, load), "0:" + std::to_string(count + 1));
    Qel_DeleteInterp(other);
}

TEST_F(PackageTest, LoadedPackagesOfAPath) {
    EXPECT_EQ(QelGetLoadedPackages(interp, "nosuch"), QEL_ERROR);
    EXPECT_STREQ(interp->resultString, "couldn't find slave interpreter named \"nosuch\"");
    // An empty path means the interpreter itself, which has loaded nothing.
    EXPECT_EQ(QelGetLoadedPackages(interp, ""), QEL_OK);
    EXPECT_STREQ(interp->resultString, "");
}

}  // namespace
