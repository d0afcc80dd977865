// Linked variables and the environment array.
#include "qel.h"
#include "vars/vars.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Binds C variables to script variables of a fresh interpreter and checks both directions: what a
// script writes must land in C, and what C writes must show in the next read. The eval helper
// folds the return code into the text with an "error: " prefix, so one comparison covers both.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Qel_CreateInterp(); }
    void TearDown() override { Qel_DeleteInterp(interp); }
    std::string eval(const char *script) {
        int code = Qel_Eval(interp, script);
        return (code == QEL_OK ? "" : "error: ") + std::string(interp->resultString);
    }
    Qel_Interp *interp = nullptr;
};

TEST_F(LinkTest, IntegerLinkConvertsAndRefuses) {
    int n = 3;
    ASSERT_EQ(Qel_LinkVar(interp, "n", &n, QEL_LINKED_INTEGER), QEL_OK);
    EXPECT_EQ(eval("set n"), "3");
    EXPECT_EQ(eval("set n 12"), "12");
    EXPECT_EQ(n, 12);
    EXPECT_EQ(eval("set n abc"), "error: can't set \"n\": variable must have integer value");
    // A refused write leaves the last good value on both sides.
    EXPECT_EQ(eval("set n"), "12");
    n = 40;
    EXPECT_EQ(eval("set n"), "40");
    // Unsetting does not break the link: the variable comes back with the C value. Only
    // Qel_UnlinkVar separates the two, after which writing 7 leaves n at 40.
    EXPECT_EQ(eval("unset n; set n"), "40");
    Qel_UnlinkVar(interp, "n");
    EXPECT_EQ(eval("set n 7"), "7");
    EXPECT_EQ(n, 40);
}

TEST_F(LinkTest, ReadOnlyRealBooleanAndStringLinks) {
    double d = 1.5;
    int b = 1;
    char *s = nullptr;
    ASSERT_EQ(Qel_LinkVar(interp, "d", &d, QEL_LINKED_REAL | QEL_LINKED_READ_ONLY), QEL_OK);
    ASSERT_EQ(Qel_LinkVar(interp, "b", &b, QEL_LINKED_BOOLEAN), QEL_OK);
    ASSERT_EQ(Qel_LinkVar(interp, "s", &s, QEL_LINKED_STRING), QEL_OK);
    EXPECT_EQ(eval("set d 5"), "error: can't set \"d\": linked variable is read-only");
    EXPECT_EQ(eval("set d"), "1.5");
    // The script keeps the word it wrote, while the C side gets 0.
    EXPECT_EQ(eval("set b no"), "no");
    EXPECT_EQ(b, 0);
    EXPECT_EQ(eval("set b maybe"), "error: can't set \"b\": variable must have boolean value");
    // A null string pointer reads as the text NULL.
    EXPECT_EQ(eval("set s"), "NULL");
    EXPECT_EQ(eval("set s x"), "x");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "x");
    d = 2.25;
    Qel_UpdateLinkedVar(interp, "d");
    EXPECT_EQ(eval("set d"), "2.25");
    // Unlink first, then free: the string stored by `set s x` is left for the host to release.
    Qel_UnlinkVar(interp, "s");
    QelFree(s);
}

TEST_F(LinkTest, EnvironmentReachesEveryInterpreter) {
    // The second interpreter exists before the variable is set, so it has to pick up later changes
    // and not just a copy made at creation.
    Qel_Interp *other = Qel_CreateInterp();
    EXPECT_EQ(eval("set env(QEL_LINK_TEST) bar"), "bar");
    EXPECT_STREQ(QelGetEnv("QEL_LINK_TEST"), "bar");
    EXPECT_STREQ(std::getenv("QEL_LINK_TEST"), "bar");
    ASSERT_EQ(Qel_Eval(other, "set env(QEL_LINK_TEST)"), QEL_OK);
    EXPECT_STREQ(other->resultString, "bar");
    Qel_PutEnv("QEL_LINK_TEST=baz");
    EXPECT_EQ(eval("set env(QEL_LINK_TEST)"), "baz");
    // Neither string is a usable assignment: one has no name, the other no equals sign. The calls
    // only have to return.
    Qel_PutEnv("=x");
    Qel_PutEnv("noequals");
    EXPECT_EQ(eval("unset env(QEL_LINK_TEST)"), "");
    EXPECT_EQ(QelGetEnv("QEL_LINK_TEST"), nullptr);
    ASSERT_EQ(Qel_Eval(other, "info exists env(QEL_LINK_TEST)"), QEL_OK);
    EXPECT_STREQ(other->resultString, "0");
    Qel_DeleteInterp(other);
}

}  // namespace
