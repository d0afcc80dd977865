// Glob-style matching with Qel_StringMatch.
#include "qel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringMatch, Patterns) {
    struct Case {
        const char *string;
        const char *pattern;
        // Compared for equality below, so a match has to come back as exactly 1, not just as some
        // nonzero value.
        int matches;
    } cases[] = {
        {"abc", "a*c", 1},      {"abc", "a?c", 1},     {"abc", "[a-c]bc", 1},
        {"abc", "[c-a]bc", 1},  {"abc", "*", 1},       {"", "*", 1},
        {"", "", 1},            {"a*", "a\\*", 1},     {"ab", "a\\*", 0},
        {"abc", "ab", 0},       {"ab", "abc", 0},      {"", "?", 0},
        {"abc", "*c", 1},       {"abc", "*b", 0},      {"abc", "a**c", 1},
        {"a", "a**", 1},        {"abcbc", "*bc", 1},   {"aXbYc", "a*b*c", 1},
        {"abc", "ABC", 0},      {"b", "[abc]", 1},     {"d", "[abc]", 0},
        {"x", "[]x]", 0},       {"-", "[a-]", 0},      {"a", "[a-", 0},
        {"a", "[abc", 1},       {"ab", "[abc", 0},     {"ab", "[abc]b", 1},
        {"a]", "[a-]]", 0},     {"x", "[a-z]", 1},     {"\\", "\\\\", 1},
        {"a", "a\\", 0},        {"", "\\", 0},         {"?", "\\?", 1},
        {"x", "\\?", 0},        {"[", "\\[", 1},       {"ac", "a[b]c", 0},
        {"\xe9", "[\x80-\xff]", 1},  // signed bytes: 0x80 is the lowest
        {"a", "[\x80-b]", 1},
        {"a", "[b-\x80]", 1},
    };
    // Every row goes through this one expectation, so the streamed text is what tells a failing
    // row from the others; EXPECT lets the remaining rows run after a failure.
    for (const auto &c : cases)
        EXPECT_EQ(Qel_StringMatch(c.string, c.pattern), c.matches)
            << '"' << c.string << "\" ~ \"" << c.pattern << '"';
}

// A recursive matcher needs exponential time on these and one stack frame per
// star; this one neither.
TEST(StringMatch, ManyStarsStayLinear) {
    // With "b" added, no match exists: a backtracking matcher would try every way to spread 30
    // literal a's over the 60 in the string before giving up.
    std::string string(60, 'a');
    std::string pattern;
    for (int i = 0; i < 30; i++) pattern += "*a";
    EXPECT_EQ(Qel_StringMatch(string.c_str(), (pattern + "b").c_str()), 0);
    EXPECT_EQ(Qel_StringMatch(string.c_str(), pattern.c_str()), 1);

    // Neighbouring stars must cost no stack, and a "b" between two such runs still has to fail,
    // because the string holds only a's.
    std::string stars(1000000, '*');
    EXPECT_EQ(Qel_StringMatch(string.c_str(), stars.c_str()), 1);
    EXPECT_EQ(Qel_StringMatch(string.c_str(), (stars + "b" + stars).c_str()), 0);
    std::string deep;
    // The 100000 literals use up all 100000 characters, so each star has to match the empty
    // string.
    for (int i = 0; i < 100000; i++) deep += "*a";
    EXPECT_EQ(Qel_StringMatch(std::string(100000, 'a').c_str(), deep.c_str()), 1);
}

} // namespace
