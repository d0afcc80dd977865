// The list commands over list values: a list given as its cached elements answers
// exactly as the same list given as text, and results share the element values.
#include "qel.h"
#include "core/core.h"
#include "core/list.h"
#include "commands/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ListValueFixture : ::testing::Test {
    Qel_Interp *interp = Qel_CreateInterp();
    ~ListValueFixture() override { Qel_DeleteInterp(interp); }

    // Runs a value command on `words` (held for the call); the code and result.
    std::string Run(QelValueProc *proc, std::vector<Value *> words) {
        Qel_ResetResult(interp);
        for (Value *word : words) QelHoldValue(word);
        int code = proc(nullptr, interp, int(words.size()), words.data());
        std::string result = std::to_string(code) + " " + interp->resultString;
        Qel_ResetResult(interp);
        for (Value *word : words) QelReleaseValueHold(word);
        return result;
    }
};

// A list value holding the elements `text` splits into, its text not made.
Value *PureList(const char *text) {
    Value *split = QelNewTextValue(text);
    QelHoldValue(split);
    ValueList *elements;
    EXPECT_EQ(QelGetListFromValue(nullptr, split, &elements), QEL_OK) << text;
    Value *list = QelNewListValue(elements->count, elements->items);
    QelReleaseValueHold(split);
    return list;
}

Value *Word(const char *text) { return QelNewTextValue(text); }

using ListValueTest = ListValueFixture;

// Every command answers the same for a list given as the list format of its
// elements, as the elements, and as elements whose text was then made: results
// over text copy untouched elements verbatim, and over elements must give that
// same text.
TEST_F(ListValueTest, ElementsAnswerAsTheText) {
    const char *lists[] = {"", "a", "a b c", "a {b c} d", "{} {} x", "a\\\\ b c\\\\",
                           "x\\\\", "{a b} \\{ c", "a\\  {} b\\\\ {c d}", "\\} b"};
    const std::vector<std::vector<const char *>> indexWords = {
        {"0"}, {"1"}, {"2"}, {"end"}, {"-1"}, {"e"}, {"9"}, {"x"}};
    for (const char *text : lists) {
        std::vector<const char *> words;
        for (const auto &index : indexWords) words.push_back(index[0]);
        auto each = [&](auto check) {
            check(Qel_LlengthCmd, std::vector<const char *>{});
            check(Qel_JoinCmd, std::vector<const char *>{","});
            check(Qel_LsortCmd, std::vector<const char *>{});
            for (const char *i : words) {
                check(Qel_LindexCmd, std::vector<const char *>{i});
                check(Qel_LinsertCmd, std::vector<const char *>{i, "X", "y z"});
                for (const char *j : words) {
                    check(Qel_LrangeCmd, std::vector<const char *>{i, j});
                    check(Qel_LreplaceCmd, std::vector<const char *>{i, j});
                    check(Qel_LreplaceCmd, std::vector<const char *>{i, j, "N", "a\\"});
                }
            }
        };
        each([&](QelValueProc *proc, const std::vector<const char *> &rest) {
            auto run = [&](Value *list) {
                std::vector<Value *> objv = {Word("cmd")};
                if (proc == Qel_LsortCmd) objv.push_back(Word("-decreasing"));
                objv.push_back(list);
                for (const char *w : rest) objv.push_back(Word(w));
                return Run(proc, objv);
            };
            // The list as text is the list format of its elements.
            Value *canonical = PureList(text);
            QelHoldValue(canonical);
            std::string expected = run(Word(QelValueText(canonical)));
            QelReleaseValueHold(canonical);
            std::string trace = std::string(text) + " |";
            for (const char *w : rest) trace += std::string(" ") + w;
            EXPECT_EQ(run(PureList(text)), expected) << trace;
            Value *made = PureList(text);
            QelValueText(made);
            EXPECT_EQ(run(made), expected) << trace << " (text made)";
        });
    }
}

TEST_F(ListValueTest, ResultsShareTheElements) {
    Value *list = PureList("a {b c} d");
    QelHoldValue(list);
    Value *index = Word("1");
    QelHoldValue(index);
    ASSERT_EQ(QelListIndex(interp, list, index), QEL_OK);
    EXPECT_EQ(QelGetResultValue(interp), list->list->items[1]);

    Value *range[] = {Word("lrange"), list, Word("1"), Word("end")};
    for (Value *word : range) QelHoldValue(word);
    ASSERT_EQ(Qel_LrangeCmd(nullptr, interp, 4, range), QEL_OK);
    Value *result = QelGetResultValue(interp);
    ASSERT_TRUE(result->forms & VALUE_HAS_LIST);
    EXPECT_EQ(result->list->items[0], list->list->items[1]);
    EXPECT_EQ(result->list->items[1], list->list->items[2]);
    EXPECT_STREQ(interp->resultString, "{b c} d");

    // A writer of a shared element copies it: the list keeps its own.
    Value *element = list->list->items[2];
    Value *slot = element;
    QelHoldValue(slot);
    ASSERT_TRUE(QelAppendToValue(QelUnshared(&slot), "x", 1));
    EXPECT_STREQ(QelValueText(slot), "dx");
    EXPECT_STREQ(QelValueText(list->list->items[2]), "d");
    EXPECT_STREQ(interp->resultString, "{b c} d");
    QelReleaseValueHold(slot);
    Qel_ResetResult(interp);
    for (Value *word : range) QelReleaseValueHold(word);
    QelReleaseValueHold(index);
    QelReleaseValueHold(list);
}

// An element appended to the list format of the elements keeps the text theirs; any
// other change of the text makes it text to walk again.
TEST_F(ListValueTest, KnowsWhenTheTextIsTheElements) {
    Value *list = PureList("a b\\");
    QelHoldValue(list);
    EXPECT_STREQ(QelValueText(list), "a b\\\\");
    ASSERT_EQ(QelAppendElementToValue(interp, list, Word("c d")), QEL_OK);
    EXPECT_TRUE(QelIsPureList(list));
    EXPECT_EQ(Run(Qel_LrangeCmd, {Word("lrange"), list, Word("2"), Word("end")}), "0 {c d}");
    ASSERT_TRUE(QelAppendToValue(list, " e", 2));
    EXPECT_FALSE(QelIsPureList(list));
    EXPECT_EQ(Run(Qel_LrangeCmd, {Word("lrange"), list, Word("1"), Word("1")}), "0 b\\\\ ");
    EXPECT_EQ(Run(Qel_LlengthCmd, {Word("llength"), list}), "0 4");
    QelReleaseValueHold(list);

    Value *text = Word("a  b");
    QelHoldValue(text);
    EXPECT_EQ(Run(Qel_LlengthCmd, {Word("llength"), text}), "0 2");
    EXPECT_FALSE(QelIsPureList(text)); // its own spacing stays
    EXPECT_EQ(Run(Qel_LrangeCmd, {Word("lrange"), text, Word("0"), Word("end")}), "0 a  b");
    QelReleaseValueHold(text);
}

// A split marks a text that is already the list format of its elements (backslashed
// elements aside, which it leaves to the walk), and never one that is not: the
// commands then build results from the elements.
TEST_F(ListValueTest, SplitFindsTextsInTheListFormat) {
    struct Case {
        const char *text;
        bool listFormat;
    } cases[] = {
        {"", true},          {"a b c", true},       {"a {b c} {}", true}, {"a{b}c x", true},
        {"{a\\nb} c", true}, {" a", false},         {"a ", false},        {"a  b", false},
        {"a\tb", false},     {"{a} b", false},      {"\"a b\" c", false}, {"a\\ b", false},
        {"a\\\\", false},    {"a]", false},         {"a\"b", false},      {"a} b", false},
        {"{a\\\nb}", false}, {"{ } {$x} x", true},  {"\\{", false},       {"{{} x", false},
    };
    for (const Case &c : cases) {
        Value *text = Word(c.text);
        QelHoldValue(text);
        ValueList *elements;
        if (QelGetListFromValue(nullptr, text, &elements) != QEL_OK) {
            EXPECT_FALSE(c.listFormat) << c.text;
            QelReleaseValueHold(text);
            continue;
        }
        EXPECT_EQ(QelIsPureList(text), c.listFormat) << c.text;
        Value *merged = QelNewListValue(elements->count, elements->items);
        QelHoldValue(merged);
        if (QelIsPureList(text)) {
            EXPECT_STREQ(QelValueText(merged), c.text);
        }
        QelReleaseValueHold(merged);
        QelReleaseValueHold(text);
    }
}

TEST_F(ListValueTest, SortReadsEachNumberOnceAndKeepsTheText) {
    Value *list = PureList("010 9 0x10 { 3}");
    QelHoldValue(list);
    EXPECT_EQ(Run(Qel_LsortCmd, {Word("lsort"), Word("-integer"), list}), "0 { 3} 010 9 0x10");
    for (uint32_t i = 0; i < list->list->count; i++) {
        EXPECT_TRUE(list->list->items[i]->forms & VALUE_HAS_INT) << i;
    }
    EXPECT_EQ(Run(Qel_LsortCmd, {Word("lsort"), Word("-real"), list}), "0 { 3} 9 010 0x10");
    QelReleaseValueHold(list);
}

}  // namespace
