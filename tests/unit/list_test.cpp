// The list format: splitting, element quoting, merging, concatenation, the
// separator rule and list indices.
#include "qel.h"
#include "core/core.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Checks the list code mostly by going both ways: Merge and Convert turn plain strings into list
// text, and Split turns list text back into strings. Both hide the C buffers behind std::string,
// copying before they free, so tests compare whole vectors. The interpreter is made and destroyed
// with the fixture object and serves chiefly to carry error messages.
struct InterpFixture : ::testing::Test {
    Qel_Interp *interp = Qel_CreateInterp();
    ~InterpFixture() override { Qel_DeleteInterp(interp); }

    // Splits `list`; on failure returns the message as the only string and sets ok.
    Strings Split(const char *list, bool *ok = nullptr) {
        // Clears any earlier message, so that the text returned on failure belongs to this call.
        Qel_ResetResult(interp);
        int count = -1;
        char **vector = nullptr;
        int code = Qel_SplitList(interp, list, &count, &vector);
        if (ok) *ok = code == QEL_OK;
        if (code != QEL_OK) return {interp->resultString};
        Strings elements(vector, vector + count);
        // The vector has a null pointer after its last element, which count does not include.
        EXPECT_EQ(vector[count], nullptr);
        QelFree(vector);
        return elements;
    }
};

std::string Merge(const Strings &strings) {
    std::vector<const char *> pointers;
    // The pointers borrow from strings, which must stay unchanged until Qel_Merge returns.
    for (const auto &s : strings) pointers.push_back(s.c_str());
    char *merged = Qel_Merge(int(pointers.size()), pointers.data());
    std::string result = merged;
    QelFree(merged);
    return result;
}

// The scan's bound counts characters; the NUL needs one byte more. The buffer is
// exactly that long, so the sanitizer sees any write past it.
std::string Convert(const char *text, int extraFlags = 0) {
    int flags;
    int bound = Qel_ScanElement(text, &flags);
    std::unique_ptr<char[]> out(new char[size_t(bound) + 1]);
    // The flags from the scan decide between braces and backslashes, so both calls must get the
    // same text. extraFlags can only add to them.
    int written = Qel_ConvertElement(text, out.get(), flags | extraFlags);
    EXPECT_LE(written, bound);
    EXPECT_EQ(out[size_t(written)], '\0');
    return std::string(out.get(), size_t(written));
}

using ListTest = InterpFixture;

TEST_F(ListTest, SplitsEveryElementForm) {
    struct Case {
        const char *list;
        Strings elements;
    } cases[] = {
        {"a {b c} \"d e\" f\\ g", {"a", "b c", "d e", "f g"}},
        {"{a {b}} c", {"a {b}", "c"}},
        {"", {}},
        {"   ", {}},
        {"a ", {"a"}},
        {" \t\n\v\f\ra\r\f\v\n\t ", {"a"}},
        {"{a\\}b}", {"a\\}b"}},                 // braced text is verbatim
        {"{a\\\nb}", {"a\\\nb"}},
        {"\"a\\tb\" c\\x41\\101", {"a\tb", "cAA"}}, // quoted and bare text collapse
        {"a{b c}d", {"a{b", "c}d"}},            // braces inside a bare word are plain
        {"a\"b c\"", {"a\"b", "c\""}},
        {"{} \"\" {{}}", {"", "", "{}"}},
        {"a\\", {"a\\"}},                        // a lone trailing backslash is itself
        {"{\"a b\"}", {"\"a b\""}},
        {"\"{a\"", {"{a"}},
    };
    // Comparing whole vectors checks the count too: empty or all-blank text must give no elements,
    // while {} and "" each give one empty element.
    for (const auto &c : cases) EXPECT_EQ(Split(c.list), c.elements) << c.list;
}

// Text that follows a closing brace or quote is quoted in the message up to the next space, and
// cut at 20 characters: 123456789012345678901234 is shown as 12345678901234567890. An escaped
// brace or quote does not close its element, so those cases end as unmatched.
TEST_F(ListTest, SplitFailuresLeaveTheirMessage) {
    struct Case {
        const char *list;
        const char *message;
    } cases[] = {
        {"{a}b", "list element in braces followed by \"b\" instead of space"},
        {"x \"a\"b c", "list element in quotes followed by \"b\" instead of space"},
        {"{a}123456789012345678901234 c",
         "list element in braces followed by \"12345678901234567890\" instead of space"},
        {"\"a", "unmatched open quote in list"},
        {"{a", "unmatched open brace in list"},
        {"{a {b}", "unmatched open brace in list"},
        {"{a\\}", "unmatched open brace in list"},
        {"\"a\\\"", "unmatched open quote in list"},
    };
    for (const auto &c : cases) {
        bool ok = true;
        EXPECT_EQ(Split(c.list, &ok), Strings{c.message}) << c.list;
        // Needed beside the text check, because a list that split into one element equal to the
        // message would pass that one.
        EXPECT_FALSE(ok) << c.list;
    }
}

TEST_F(ListTest, FindElementReportsPositionSizeAndBraces) {
    const char *list = "  {a b}  \"c\\n\" d";
    const char *element, *next;
    int size, braced;
    ASSERT_EQ(QelFindElement(interp, list, &element, &next, &size, &braced), QEL_OK);
    // The open brace is at offset 2, so the element starts at 3 and is 3 characters long. next
    // skips the closing brace and both spaces to land on the quote at 9, ready for the following
    // call.
    EXPECT_EQ(element, list + 3);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(braced, 1);
    EXPECT_EQ(next, list + 9);
    ASSERT_EQ(QelFindElement(interp, next, &element, &next, &size, &braced), QEL_OK);
    EXPECT_EQ(std::string(element, size_t(size)), "c\\n"); // size before collapsing
    EXPECT_EQ(braced, 0);
    EXPECT_STREQ(next, "d");
    ASSERT_EQ(QelFindElement(interp, "   ", &element, &next, nullptr, nullptr), QEL_OK);
    // With no element left the call still succeeds, and element points at the terminating NUL.
    // That is how a caller sees the end of the list. The size and brace outputs may be null.
    EXPECT_EQ(*element, '\0');
}

TEST(ListNoInterp, ErrorsWithoutAnInterpreterLeaveNoMessage) {
    int count;
    char **vector;
    // The three calls fail in different places: text after a brace, a brace never closed, and text
    // after a quote. Each must report by return code alone.
    EXPECT_EQ(Qel_SplitList(nullptr, "{a}b", &count, &vector), QEL_ERROR);
    EXPECT_EQ(Qel_SplitList(nullptr, "{a", &count, &vector), QEL_ERROR);
    const char *element, *next;
    EXPECT_EQ(QelFindElement(nullptr, "\"a\"b", &element, &next, nullptr, nullptr), QEL_ERROR);
}

TEST(ListCollapse, ReplacesBackslashSequencesWithinTheCount) {
    char out[16];
    // The count is in source characters: the 8 taken are a, \t, b and \x41, which shrink to 4
    // characters, and the rest is left alone. A count of 0 still writes the NUL.
    QelCopyAndCollapse(8, "a\\tb\\x41-ignored", out);
    EXPECT_STREQ(out, "a\tbA");
    QelCopyAndCollapse(0, "abc", out);
    EXPECT_STREQ(out, "");
}

// Braces are preferred for spaces and special characters. Backslashes take over where braces
// cannot hold the text: unbalanced braces, a trailing backslash or a backslash before a newline. A
// quote or close bracket inside a word gets a backslash although braces would do, while a leading
// quote gets braces.
TEST(ListQuoting, ConvertsElements) {
    struct Case {
        const char *text;
        const char *element;
    } cases[] = {
        {"abc", "abc"},
        {"a b", "{a b}"},
        {"", "{}"},
        {"{a}", "{{a}}"},
        {"a{b", "a\\{b"},
        {"a}b", "a\\}b"},
        {"{a", "\\{a"},
        {"a\\", "a\\\\"},
        {"x\ny", "{x\ny}"},
        {"$x", "{$x}"},
        {"[a]", "{[a]}"},
        {"a;b", "{a;b}"},
        {"\"a", "{\"a}"},
        {"a\"b", "a\\\"b"},
        {"a]b", "a\\]b"},
        {"a\\nb", "{a\\nb}"},
        {"a\\\nb", "a\\\\\\nb"},
        {"}{", "\\}\\{"},
        {"{a b", "\\{a\\ b"},
        {"a b}\t\f\r\v", "a\\ b\\}\\t\\f\\r\\v"},
        {"#", "#"},
    };
    for (const auto &c : cases) EXPECT_EQ(Convert(c.text), c.element) << c.text;
    // A null text is quoted as the empty element.
    EXPECT_EQ(Convert(nullptr), "{}");
}

TEST(ListQuoting, ScanFlagsAndBound) {
    struct Case {
        const char *text;
        int flags;
    } cases[] = {
        {"abc", 0},
        {"", QEL_ELEMENT_NEEDS_BRACES},
        {"a b", QEL_ELEMENT_NEEDS_BRACES},
        {"a\\tb", QEL_ELEMENT_NEEDS_BRACES},
        {"a}", QEL_ELEMENT_NO_BRACES | QEL_ELEMENT_UNBALANCED},
        {"{a", QEL_ELEMENT_NO_BRACES | QEL_ELEMENT_UNBALANCED},
        {"}{", QEL_ELEMENT_NO_BRACES | QEL_ELEMENT_UNBALANCED},
        {"a b\\", QEL_ELEMENT_NO_BRACES},
        {"a\\\nb", QEL_ELEMENT_NO_BRACES | QEL_ELEMENT_NEEDS_BRACES},
        {"{a\\", QEL_ELEMENT_NO_BRACES | QEL_ELEMENT_UNBALANCED},
    };
    for (const auto &c : cases) {
        // No case expects -1, so a scan that never sets the flags fails.
        int flags = -1;
        // The bound is the worst case, every character escaped plus a pair of braces: "a b" has 3
        // characters, giving 2 * 3 + 2 = 8. Both flags can be set at once, as for a backslash
        // before a newline, and the conversion above then uses backslashes.
        EXPECT_EQ(Qel_ScanElement(c.text, &flags), int(2 * std::string(c.text).size() + 2))
            << c.text;
        EXPECT_EQ(flags, c.flags) << c.text;
    }
}

TEST(ListQuoting, CallerCanForceBackslashes) {
    // Without the extra flag this would come out as {a b}.
    EXPECT_EQ(Convert("a b", QEL_ELEMENT_NO_BRACES), "a\\ b");
    EXPECT_EQ(Convert("{a} $b", QEL_ELEMENT_NO_BRACES), "\\{a\\}\\ \\$b");
}

TEST(ListMerge, JoinsQuotedElements) {
    EXPECT_EQ(Merge({"a", "", "b c"}), "a {} {b c}");
    EXPECT_EQ(Merge({}), "");
    EXPECT_EQ(Merge({""}), "{}");
    Strings many;
    for (int i = 0; i < 25; i++) many.push_back(i % 2 ? "x y" : "z");
    std::string expected;
    // Every element is added with a space before it, so the first space is cut off in the
    // comparison below.
    for (int i = 0; i < 25; i++) expected += i % 2 ? " {x y}" : " z";
    EXPECT_EQ(Merge(many), expected.substr(1));
}

// The elements that quoting has to get right, on their own and in company.
const Strings awkward = {
    "", " ", "a b", "{", "}", "}{", "{}", "{a", "a}", "{a}", "{a}b", "a{b}",
    "\\", "a\\", "\\\\", "\\{", "\\}", "{\\", "\\n", "a\\\nb", "x\ny", "\n",
    "\"", "\"a", "a\"", "\"a b\"", "[", "]", "[a b]", "$", "$x", ";", "a;b",
    "#", "#a b", "\t\v\f\r", " lead", "trail ", "{{}", "{}}", "}a{", "\\x41",
    "\\101", "a\\ b", "{\"}", "\"{\"", "\\\"", "{a\\}b}", "\x80\xff", "\\\n   x",
};

TEST_F(ListTest, EveryValueRoundTrips) {
    for (const auto &s : awkward) EXPECT_EQ(Split(Merge({s}).c_str()), Strings{s}) << s;
    // Every ordered pair, each value with itself included: bad quoting may show only beside a
    // neighbour, as when a final backslash swallows the separating space or an open brace takes in
    // the next element.
    for (const auto &a : awkward)
        for (const auto &b : awkward) {
            Strings pair = {a, b};
            EXPECT_EQ(Split(Merge(pair).c_str()), pair) << a << " | " << b;
        }
    EXPECT_EQ(Split(Merge(awkward).c_str()), awkward);
}

// Lists of lists: each level quotes the text of the level below.
TEST_F(ListTest, NestedListsRoundTrip) {
    Strings inner = awkward;
    std::string level = Merge(inner);
    // The third string ends in a backslash, which rules out braces, so a whole quoted list has to
    // survive being escaped with backslashes. The first is the same list without it.
    Strings outer = {level, "{", level + "\\"};
    std::string top = Merge(outer);
    ASSERT_EQ(Split(top.c_str()), outer);
    // Undoing the outer level must give back the inner list text exactly, or this second split
    // would differ.
    EXPECT_EQ(Split(Split(top.c_str())[0].c_str()), inner);
}

// Every string of up to four characters drawn from the characters that matter.
TEST_F(ListTest, AllShortStringsRoundTrip) {
    const std::string alphabet = "{}\\\" \n[$;#a";
    std::vector<std::string> strings = {""};
    // Each round extends the strings of the previous length, which lie between from and to, by
    // each of the 11 characters. That gives 1 + 11 + 121 + 1331 + 14641 = 16105 strings.
    for (size_t length = 1, from = 0; length <= 4; length++) {
        // The end is fixed before the loop, because push_back grows the vector while it is walked;
        // indices stay valid when it reallocates.
        size_t to = strings.size();
        for (size_t i = from; i < to; i++)
            for (char c : alphabet) strings.push_back(strings[i] + c);
        from = to;
    }
    for (const auto &s : strings) {
        Strings one = {s};
        // ASSERT stops at the first bad string, where EXPECT could print thousands of failures.
        ASSERT_EQ(Split(Merge(one).c_str()), one) << '[' << s << ']';
        Strings three = {s, s, "x"};
        ASSERT_EQ(Split(Merge(three).c_str()), three) << '[' << s << ']';
    }
}

// Unlike Qel_Merge, Qel_Concat adds no quoting: it trims each string, drops those left empty and
// joins the rest with single spaces, so " a ", "" and "b\t" give "a b". No strings at all still
// give an empty string that must be freed.
TEST(ListConcat, TrimsAndJoins) {
    struct Case {
        Strings strings;
        const char *result;
    } cases[] = {
        {{" a ", "", "b\t"}, "a b"},
        {{}, ""},
        {{"  ", "\n"}, ""},
        {{"a\\ ", "b"}, "a\\ b"}, // trailing white space goes even after a backslash
        {{"{a b}", " c d "}, "{a b} c d"},
    };
    for (const auto &c : cases) {
        std::vector<const char *> pointers;
        for (const auto &s : c.strings) pointers.push_back(s.c_str());
        char *joined = Qel_Concat(int(pointers.size()), pointers.data());
        EXPECT_STREQ(joined, c.result);
        QelFree(joined);
    }
}

// Tells whether a space must come before the next element is appended. None is needed at the
// start, after white space, or after open braces that begin a word, as in "a {{". A brace inside a
// word, as in "a{", or an escaped space or brace belongs to the element, so a space is needed.
TEST(ListSeparator, NeedSpace) {
    struct Case {
        const char *text;
        int needed;
    } cases[] = {
        {"", 0},      {"a", 1},      {"a ", 0},     {" ", 0},     {"a\\ ", 1},
        {"{", 0},     {"{{{", 0},    {"a {", 0},    {"a {{", 0},  {"a{", 1},
        {"a\t", 0},   {"a}", 1},     {"\\{", 1},    {"a\\\n", 1}, {"x {y", 1},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        EXPECT_EQ(QelNeedSpace(text.c_str(), text.c_str() + text.size()), c.needed) << c.text;
    }
}

// Numbers follow C notation, so 010 is 8 and 0x10 is 16, and a negative index becomes 0. "end" and
// any prefix of it, even the empty string, give INT_MAX, which a caller has to cut down to the
// list's length.
TEST_F(ListTest, ListIndices) {
    struct Case {
        const char *text;
        int index;
    } cases[] = {
        {"3", 3}, {"-5", 0}, {"0x10", 16}, {"010", 8}, {"end", INT_MAX},
        {"e", INT_MAX}, {"en", INT_MAX}, {"", INT_MAX},
    };
    for (const auto &c : cases) {
        // No case expects -1, so an index left unset fails.
        int index = -1;
        Qel_ResetResult(interp);
        ASSERT_EQ(QelGetListIndex(interp, c.text, &index), QEL_OK) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }
    // The first character picks the message: a digit or minus sign makes the text a number, so
    // "3x" and "-" fail as integers, while anything else is matched against "end" and fails as a
    // bad index.
    struct Failure {
        const char *text;
        const char *message;
    } failures[] = {
        {"x", "bad index \"x\": must be integer or \"end\""},
        {"ends", "bad index \"ends\": must be integer or \"end\""},
        {" 7", "bad index \" 7\": must be integer or \"end\""}, // not a digit first
        {"3x", "expected integer but got \"3x\""},
        {"-", "expected integer but got \"-\""},
    };
    for (const auto &f : failures) {
        int index = -1;
        Qel_ResetResult(interp);
        EXPECT_EQ(QelGetListIndex(interp, f.text, &index), QEL_ERROR) << f.text;
        EXPECT_STREQ(interp->resultString, f.message);
    }
}

} // namespace
