// Variables as values: a write holds the value given and a read hands out the
// variable's own, so variables share values; writing one of them, appending in
// place included, must never show through the others or a result holding it.
#include "qel.h"
#include "core/core.h"
#include "vars/vars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct VarValues : ::testing::Test {
    Qel_Interp *interp = Qel_CreateInterp();
    ~VarValues() override { Qel_DeleteInterp(interp); }

    Value *read(const char *name) { return QelGetVarValue(interp, name, nullptr, 0); }
    Value *write(const char *name, Value *value, int flags = 0) {
        return QelSetVarValue(interp, name, nullptr, value, flags);
    }
};

std::string TextOf(Value *value) { return {QelValueText(value), QelValueLength(value)}; }

TEST_F(VarValues, WritesShareTheValueAndReadsHandItOut) {
    Value *value = QelNewTextValue("shared");
    EXPECT_EQ(write("a", value), value);
    EXPECT_EQ(write("b", value), value);
    EXPECT_EQ(read("a"), value);
    EXPECT_EQ(read("b"), value);
    EXPECT_EQ(value->refCount, 2);
    EXPECT_STREQ(Qel_GetVar(interp, "b", 0), "shared");
}

TEST_F(VarValues, AppendingToASharedValueCopiesItFirst) {
    Value *value = QelNewTextValue(std::string(40, 'v').c_str());
    write("a", value);
    write("b", value);
    Value *appended = write("b", QelNewTextValue("!"), QEL_VAR_APPEND);
    EXPECT_NE(appended, value);
    EXPECT_EQ(TextOf(read("a")), std::string(40, 'v'));
    EXPECT_EQ(TextOf(read("b")), std::string(40, 'v') + "!");
    // Now b alone holds its value: further appends change it in place.
    EXPECT_EQ(write("b", QelNewTextValue("?"), QEL_VAR_APPEND), appended);
    Value *element = QelNewTextValue("x y");
    EXPECT_EQ(write("b", element, QEL_VAR_APPEND | QEL_VAR_LIST_ELEMENT), appended);
    EXPECT_EQ(TextOf(read("b")), std::string(40, 'v') + "!? {x y}");
}

TEST_F(VarValues, AResultHoldingTheValueKeepsItWhileTheVariableChanges) {
    write("a", QelNewTextValue("before"));
    QelSetResultValue(interp, read("a"));
    Qel_SetVar(interp, "a", "after", QEL_VAR_APPEND);
    Qel_SetVar(interp, "a", "again", 0);
    EXPECT_STREQ(interp->resultString, "before");
    Qel_UnsetVar(interp, "a", 0);
    EXPECT_STREQ(interp->resultString, "before");
}

TEST_F(VarValues, AnIntegerValueIsStoredAsItIsAndReadAsItsText) {
    Value *number = QelNewIntValue(-12);
    QelHoldValue(number);
    write("n", number);
    EXPECT_EQ(read("n"), number);
    EXPECT_STREQ(Qel_GetVar(interp, "n", 0), "-12");
    EXPECT_EQ(Qel_Eval(interp, "incr n 2"), QEL_OK);
    EXPECT_STREQ(interp->resultString, "-10");
    EXPECT_EQ(TextOf(number), "-12"); // a value held elsewhere never changes
    QelReleaseValueHold(number);
}

// What the machines rely on to read and write a slot directly: the flags of a
// formal's slot say whenever the full protocol is needed.
TEST_F(VarValues, SlotFlagsTellWhenASlotMustGoByName) {
    std::vector<int> seen;
    Qel_CreateCommand(
        interp, "look",
        [](void *data, Qel_Interp *interp, int, const char *[]) {
            FrameSlots *slots = QelCurrentSlots(QelAsInterp(interp));
            int flags = QelSlot(slots, QelFindLocal(slots, "b"))->flags;
            static_cast<std::vector<int> *>(data)->push_back(flags);
            return QEL_OK;
        },
        &seen, nullptr);
    ASSERT_EQ(Qel_Eval(interp, "proc p {a b} {"
                               "look; trace variable b w t; look; trace vdelete b w t; look;"
                               "unset b; look; upvar 0 a b; look}; proc t args {}; p 1 2"),
              QEL_OK)
        << interp->resultString;
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0] & QEL_SLOT_READ_SLOW, 0);
    EXPECT_NE(seen[1] & QEL_SLOT_WRITE_SLOW, 0); // traced
    EXPECT_EQ(seen[2] & QEL_SLOT_READ_SLOW, 0);  // the trace is gone again
    EXPECT_NE(seen[3] & QEL_SLOT_READ_SLOW, 0);  // unset
    EXPECT_EQ(seen[3] & QEL_SLOT_WRITE_SLOW, 0); // but may be written directly
    EXPECT_NE(seen[4] & QEL_SLOT_WRITE_SLOW, 0); // a link
    EXPECT_EQ(QelCurrentSlots(QelAsInterp(interp)), nullptr);
}

}  // namespace
