// Regular expressions: the compiler's program and hints, matching, every
// message, the interpreter-side cache, and patterns and subjects built to make
// a backtracking matcher explode.
#include "qel.h"
#include "regexp/program.h"
#include "regexp/regexp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Owns a record from QelRegComp.
struct Compiled {
    // re is null when the pattern does not compile; the reason is then in QelGetRegError.
    explicit Compiled(const char *pattern) : re(QelRegComp(pattern)) {}
    // Passes the length along, so a pattern may contain NUL bytes, which the comparison with the
    // reference matcher relies on.
    explicit Compiled(const std::string &pattern)
        : re(QelRegCompBytes(pattern.data(), pattern.size())) {}
    ~Compiled() { QelFree(re); }
    // Two copies would free the same record twice.
    Compiled(const Compiled &) = delete;
    Compiled &operator=(const Compiled &) = delete;
    Qel_RegExp *re;
};

std::string hex(const Qel_RegExp *re) {
    std::string out;
    char byte[4];
    for (int i = 0; i < re->programSize; i++) {
        // The cast keeps bytes above 7F from being sign-extended: 9C would otherwise print as
        // FFFFFF9C and be cut off by the four-byte buffer.
        std::snprintf(byte, sizeof byte, "%s%02X", i ? " " : "",
                      static_cast<unsigned char>(re->program[i]));
        out += byte;
    }
    return out;
}

// "S-E" offsets of slots 0..groups after a match, "-" for a slot that took no
// part; "no" without a match.
std::string describe(Qel_RegExp *re, int matched, const char *subject, int groups) {
    if (!matched) return "no";
    std::string out;
    // Runs up to and including groups, because slot 0 is the whole match and the groups start at
    // 1.
    for (int i = 0; i <= groups; i++) {
        const char *start, *end;
        Qel_RegExpRange(re, i, &start, &end);
        if (i) out += ' ';
        out += start ? std::to_string(start - subject) + "-" + std::to_string(end - subject) : "-";
    }
    return out;
}

// Counts the "(" that open groups, so match knows how many slots to print. Escaped characters and
// the contents of sets are skipped: "\(" and "[(]" both give 0.
int groupCount(const char *pattern) {
    int count = 0;
    for (const char *p = pattern; *p; p++) {
        // The look at p[1] keeps a trailing backslash from carrying the loop past the terminating
        // NUL.
        if (*p == '\\' && p[1]) {
            p++;
        } else if (*p == '[') {
            // Skip the set: a leading ] or ^] is a member.
            p++;
            if (*p == '^') p++;
            if (*p == ']') p++;
            while (*p && *p != ']') p++;
            // An unclosed set has reached the NUL, and the loop's own increment would step beyond
            // it.
            if (!*p) break;
        } else if (*p == '(') {
            count++;
        }
    }
    return count;
}

std::string match(const char *pattern, const char *subject) {
    // The message outlives the call that set it, so an old one would be taken for a failure of
    // this match.
    QelRegError(nullptr);
    Compiled c(pattern);
    if (!c.re) return std::string("error: ") + QelGetRegError();
    int matched = QelRegExec(c.re, subject, subject);
    // QelRegExec returns 0 both for no match and for a failure; only the message tells them apart.
    if (QelGetRegError()) return std::string("error: ") + QelGetRegError();
    return describe(c.re, matched, subject, groupCount(pattern));
}

TEST(RegExpProgram, BytesOfAlternation) {
    Compiled c("a|b");
    ASSERT_NE(c.re, nullptr);
    // After the magic byte, each node is an opcode, a two-byte distance to the next node and
    // perhaps text. The alternative at 1 leads to the one at 9, which leads to the end node at 17.
    // The literals at 4 and 12 also reach 17, by the distances 0D and 05.
    EXPECT_EQ(hex(c.re), "9C 06 00 08 08 00 0D 61 00 06 00 08 08 00 05 62 00 00 00 00");
    EXPECT_EQ(c.re->firstChar, 0);
    EXPECT_EQ(c.re->anchored, 0);
    EXPECT_EQ(c.re->mustContain, nullptr);
}

TEST(RegExpProgram, BytesOfStarInsideLiteral) {
    Compiled c("ab*c");
    ASSERT_NE(c.re, nullptr);
    // The star binds to "b" alone, so "ab" is split: literal "a" at 4, star at 9 with its operand
    // at 12, literal "c" at 17, end at 22. The operand's own distance is 0, as the star at 9
    // carries the link onwards.
    EXPECT_EQ(hex(c.re),
              "9C 06 00 15 08 00 05 61 00 0A 00 08 08 00 00 62 00 08 00 05 63 00 00 00 00");
    EXPECT_EQ(c.re->firstChar, 'a');
    EXPECT_EQ(c.re->mustContain, nullptr);
}

TEST(RegExpProgram, Hints) {
    // The last rows show how mustContain is chosen: the longest literal wins, the later one on a
    // tie ("de" over "bc"), and text inside a group is left out, so "a*(bcdef)g" gives only "g".
    struct Case {
        const char *pattern;
        char firstChar;
        int anchored;
        const char *mustContain; // null: none
    } cases[] = {
        {"abc", 'a', 0, nullptr},     {"^abc", 0, 1, nullptr},
        {"a|b", 0, 0, nullptr},       {"(a)b", 0, 0, nullptr},
        {"x*abc", 0, 0, "abc"},       {"a?bcd.*ef", 0, 0, "bcd"},
        {"a*bc.*de", 0, 0, "de"},     {".*", 0, 0, nullptr},
        {"a*(bcdef)g", 0, 0, "g"},    {"^a*", 0, 1, nullptr},
    };
    for (const Case &k : cases) {
        Compiled c(k.pattern);
        ASSERT_NE(c.re, nullptr) << k.pattern;
        EXPECT_EQ(c.re->firstChar, k.firstChar) << k.pattern;
        EXPECT_EQ(c.re->anchored, k.anchored) << k.pattern;
        if (k.mustContain) {
            ASSERT_NE(c.re->mustContain, nullptr) << k.pattern;
            EXPECT_STREQ(c.re->mustContain, k.mustContain) << k.pattern;
            EXPECT_EQ(c.re->mustContainLength, static_cast<int>(std::strlen(k.mustContain)));
        } else {
            EXPECT_EQ(c.re->mustContain, nullptr) << k.pattern;
        }
    }
}

TEST(RegExpMatch, Table) {
    // Two rows deserve a trace. "(a|ab)(c|bcd)" on "abcd" takes "a" first, and since "bcd"
    // completes the match, "ab" is never preferred. "(a|(b))*" on "ba" ends with an iteration that
    // took "a", yet slot 2 still reports 0-1, because a group keeps its range from the last
    // iteration in which it took part.
    struct Case {
        const char *pattern;
        const char *subject;
        const char *expected; // describe() of the match, or "no"
    } cases[] = {
        // The empty pattern and empty subjects.
        {"", "abc", "0-0"},
        {"", "", "0-0"},
        {"a", "", "no"},
        {"x*", "", "0-0"},
        {"^$", "", "0-0"},
        {"^$", "a", "no"},
        // Literals, and a quantifier after a run takes its last character.
        {"abc", "xxabcx", "2-5"},
        {"abc*", "ab", "0-2"},
        {"abc*", "abccc", "0-5"},
        {"abc+", "abab abcc", "5-9"},
        {"a{2}", "a{2}", "0-4"},
        {"a{2}", "aa", "no"},
        {"]}-", "x]}-", "1-4"},
        // Escapes take the next character literally.
        {"a\\.b", "a.b", "0-3"},
        {"a\\.b", "axb", "no"},
        {"\\(\\)", "()", "0-2"},
        {"\\\\", "\\", "0-1"},
        {"\\*", "a*", "1-2"},
        {"\\n", "n", "0-1"},
        // Any character, newline included; no line concept for ^ and $.
        {"a.c", "abc", "0-3"},
        {".", "\n", "0-1"},
        {"a$", "a\n", "no"},
        {"$", "a\n", "2-2"},
        {"^b", "a\nb", "no"},
        {".*", "abc", "0-3"},
        // Sets.
        {"[]a]", "]", "0-1"},
        {"[^-]", "-", "no"},
        {"[^-]", "x", "0-1"},
        {"[a-]", "-", "0-1"},
        {"[a-c-e]", "d", "0-1"},
        {"[a-c-e]", "e", "0-1"},
        {"[a-c-e]", "f", "no"},
        {"[^]a]", "]a]b", "3-4"},
        {"[\\]", "\\", "0-1"},
        {"[0-9]+", "abc123def", "3-6"},
        {"[^a]", "a", "no"},
        {"[\x80-\xff]", "a\xe9", "1-2"},
        {"[a-a]", "a", "0-1"},
        // Alternation: the first alternative that lets the rest match wins.
        {"a|b", "xb", "1-2"},
        {"a|ab", "ab", "0-1"},
        {"ab|a", "ab", "0-2"},
        {"(a|ab)(c|bcd)", "abcd", "0-4 0-1 1-4"},
        {"(a|ab)(c|bcd)(d*)", "abcd", "0-4 0-1 1-4 4-4"},
        {"x|", "abc", "0-0"},
        {"|x", "x", "0-0"},
        // Repetition is greedy; ? tries the "one" first.
        {"a*", "aaa", "0-3"},
        {"(a*)", "baa", "0-0 0-0"},
        {"a?", "b", "0-0"},
        {"a?b", "ab", "0-2"},
        {"a+b", "xaaab", "1-5"},
        {"a*ab", "aaab", "0-4"},
        {"a.*b", "axbyb", "0-5"},
        {"a.*b", "axbyc", "0-3"},
        {"[ab]*b", "aabab", "0-5"},
        {"[^x]+x", "abcx", "0-4"},
        // Groups: numbered by their "(", the last iteration reported.
        {"(a)*", "aaa", "0-3 2-3"},
        {"(ab)+", "ababab", "0-6 4-6"},
        {"(ab)*c", "ababc", "0-5 2-4"},
        {"(a|b)*abb", "aababb", "0-6 2-3"},
        {"((a)(b))", "ab", "0-2 0-2 0-1 1-2"},
        {"b(x)?", "abc", "1-2 -"},
        {"(a)|b", "b", "0-1 -"},
        {"(a+)*b", "aaab", "0-4 0-3"},
        {"(a|(b))*", "ba", "0-2 1-2 0-1"},
        {"(a?)b", "b", "0-1 0-0"},
        {"(^a)", "ab", "0-1 0-1"},
        {"()", "x", "0-0 0-0"},
        // ^ and $ anywhere in the pattern.
        {"x^", "x", "no"},
        {"a|^b", "cb", "no"},
        {"a|^b", "bc", "0-1"},
        {"(^|x)a", "xa", "0-2 0-1"},
        {"a$|b", "ab", "1-2"},
        {"a($)", "a", "0-1 1-1"},
        {"a$b", "ab", "no"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(match(k.pattern, k.subject), k.expected)
            << "pattern \"" << k.pattern << "\" subject \"" << k.subject << "\"";
    }
}

TEST(RegExpMatch, StartPositionNamesWhereCaretMatches) {
    const char *subject = "aaa";
    Compiled c("^a");
    ASSERT_NE(c.re, nullptr);
    // Matching a suffix while ^ means the start of the whole subject.
    EXPECT_EQ(QelRegExec(c.re, subject + 1, subject), 0);
    EXPECT_EQ(QelRegExec(c.re, subject, subject), 1);
    // The same suffix that failed above now matches, since ^ is compared with the third argument
    // and not with the text before it.
    EXPECT_EQ(QelRegExec(c.re, subject + 1, subject + 1), 1);
    EXPECT_EQ(c.re->startPositions[0], subject + 1);
    Compiled x("x|^b");
    EXPECT_EQ(QelRegExec(x.re, "ab" + 1, "ab"), 0);
}

TEST(RegExpMatch, NineteenGroupsAreTheLimit) {
    std::string pattern, subject;
    // Builds "(a)(b)...(s)" and the subject "abc...s", so group n matches the single character at
    // offset n - 1.
    for (int i = 0; i < 19; i++) {
        pattern += '(';
        pattern += static_cast<char>('a' + i);
        pattern += ')';
        subject += static_cast<char>('a' + i);
    }
    Compiled c(pattern.c_str());
    ASSERT_NE(c.re, nullptr);
    ASSERT_EQ(QelRegExec(c.re, subject.c_str(), subject.c_str()), 1);
    const char *start, *end;
    Qel_RegExpRange(c.re, 19, &start, &end);
    EXPECT_EQ(start, subject.c_str() + 18);
    EXPECT_EQ(end, subject.c_str() + 19);
    // One more group makes twenty, which the compiler refuses; with slot 0 for the whole match,
    // nineteen groups fill the record.
    EXPECT_EQ(match((pattern + "(t)").c_str(), ""), "error: too many ()");
}

TEST(RegExpErrors, CompileMessages) {
    std::string nested(20, '(');
    // "Could be empty" is judged by what the operand may match, not by how it looks: in "(a|)*"
    // one empty alternative is enough. In "(?a)" the parenthesis starts a new piece, so the ? has
    // nothing before it.
    struct Case {
        std::string pattern;
        const char *message;
    } cases[] = {
        {"a**", "nested *?+"},
        {"a*?", "nested *?+"},
        {"(ab)+*", "nested *?+"},
        {"*a", "?+* follows nothing"},
        {"+", "?+* follows nothing"},
        {"(?a)", "?+* follows nothing"},
        {"a|*b", "?+* follows nothing"},
        {"(^)*", "*+ operand could be empty"},
        {"^*", "*+ operand could be empty"},
        {"$+", "*+ operand could be empty"},
        {"()*", "*+ operand could be empty"},
        {"(a*)*b", "*+ operand could be empty"},
        {"(a?)+", "*+ operand could be empty"},
        {"(a|)*", "*+ operand could be empty"},
        {"a)", "unmatched ()"},
        {")", "unmatched ()"},
        {"(a", "unmatched ()"},
        {"((a)", "unmatched ()"},
        {"[a", "unmatched []"},
        {"[", "unmatched []"},
        {"[^", "unmatched []"},
        {"[]", "unmatched []"},
        {"[z-a]", "invalid [] range"},
        {"[a-cb-a]", "invalid [] range"},
        {"a\\", "trailing \\"},
        {"\\", "trailing \\"},
        {nested + "a", "too many ()"},
    };
    for (const Case &k : cases) {
        QelRegError(nullptr);
        Qel_RegExp *re = QelRegComp(k.pattern.c_str());
        EXPECT_EQ(re, nullptr) << k.pattern;
        ASSERT_NE(QelGetRegError(), nullptr) << k.pattern;
        EXPECT_STREQ(QelGetRegError(), k.message) << k.pattern;
        // Frees nothing when the pattern was refused as expected, but avoids a leak if one
        // compiles after all.
        QelFree(re);
    }
    QelRegError(nullptr);
    EXPECT_EQ(QelRegComp(nullptr), nullptr);
    EXPECT_STREQ(QelGetRegError(), "NULL argument");
}

TEST(RegExpErrors, ProgramSizeLimit) {
    // A literal run of n characters takes n + 4 bytes, the magic byte, the
    // alternative and the end node 7 more.
    std::string fits(32766 - 11, 'x'), tooBig(32767 - 11, 'x');
    Compiled largest(fits.c_str());
    ASSERT_NE(largest.re, nullptr);
    // 32755 characters plus 4 for their node and 7 for the rest make 32766 bytes, the largest
    // program accepted; one character more is refused below.
    EXPECT_EQ(largest.re->programSize, 32766);
    EXPECT_EQ(QelRegExec(largest.re, fits.c_str(), fits.c_str()), 1);
    EXPECT_EQ(match(tooBig.c_str(), ""), "error: regexp too big");
    // Sizes are counted in full before the check, whatever the pattern's length.
    std::string huge(1 << 22, 'y');
    EXPECT_EQ(match(huge.c_str(), ""), "error: regexp too big");
    // The syntax error is reported and not the size, so the pattern has to be parsed to its end
    // before the size is judged.
    EXPECT_EQ(match((huge + "(").c_str(), ""), "error: unmatched ()");
}

TEST(RegExpErrors, RegErrorStoresAndReturnsTheMessage) {
    static const char message[] = "a message";
    // Compares addresses: the engine keeps the caller's pointer and copies nothing, so a message
    // must stay valid for as long as it can be read.
    EXPECT_EQ(QelRegError(message), message);
    EXPECT_EQ(QelGetRegError(), message);
    EXPECT_EQ(QelRegError(nullptr), nullptr);
    EXPECT_EQ(QelGetRegError(), nullptr);
}

// Runs a record whose program has been damaged; returns the engine's message.
std::string damaged(const char *pattern, int offset, int value, const char *subject) {
    Compiled c(pattern);
    // Overwrites one byte of a correctly compiled program. The engine must notice it while
    // matching, give 0 and leave a message.
    c.re->program[offset] = static_cast<char>(value);
    QelRegError(nullptr);
    EXPECT_EQ(QelRegExec(c.re, subject, subject), 0);
    return QelGetRegError() ? QelGetRegError() : "(none)";
}

TEST(RegExpErrors, MatchMessages) {
    Compiled c("a");
    QelRegError(nullptr);
    EXPECT_EQ(QelRegExec(nullptr, "a", "a"), 0);
    EXPECT_STREQ(QelGetRegError(), "NULL parameter");
    QelRegError(nullptr);
    EXPECT_EQ(QelRegExec(c.re, nullptr, nullptr), 0);
    EXPECT_STREQ(QelGetRegError(), "NULL parameter");

    // Offset 0 holds the magic byte, which is checked before any node is run.
    EXPECT_EQ(damaged("a", 0, 0x9B, "a"), "corrupted program");
    // "x|b": the first literal's next distance, and then its opcode.
    EXPECT_EQ(damaged("x|b", 6, 0, "x"), "corrupted pointers");
    // The layout is that of "a|b" above: the first literal starts at offset 4 with its opcode, and
    // its distance is in 5 and 6. No node has the opcode 99.
    EXPECT_EQ(damaged("x|b", 4, 99, "x"), "memory corruption");
    // "b*": the star's operand opcode.
    EXPECT_EQ(damaged("b*", 7, 9, "b"), "internal foulup");
}

TEST(RegExpInterp, CompileAndExecReportThroughTheResult) {
    Qel_Interp *interp = Qel_CreateInterp();
    Qel_AppendResult(interp, "before: ", nullptr);
    EXPECT_EQ(Qel_RegExpCompile(interp, "a**"), nullptr);
    // A compile failure adds to the result already there, whereas a failed match, further down,
    // replaces it.
    EXPECT_STREQ(interp->resultString, "before: couldn't compile regular expression pattern: nested *?+");

    Qel_ResetResult(interp);
    Qel_RegExp *re = Qel_RegExpCompile(interp, "b(c)");
    ASSERT_NE(re, nullptr);
    const char *subject = "abcd";
    EXPECT_EQ(Qel_RegExpExec(interp, re, subject, subject), 1);
    EXPECT_EQ(Qel_RegExpExec(interp, re, "xyz", "xyz"), 0);
    // Matches once more after the failed attempt, because the ranges read below belong to the last
    // match run on this record.
    EXPECT_EQ(Qel_RegExpExec(interp, re, subject, subject), 1);
    const char *start, *end;
    Qel_RegExpRange(re, 1, &start, &end);
    EXPECT_EQ(start, subject + 2);
    EXPECT_EQ(end, subject + 3);
    // Slot 2 is not used by this pattern, 19 is the last slot, and 20 and -1 lie outside the
    // arrays. All four must give null pointers.
    for (int index : {2, 19, 20, -1}) {
        Qel_RegExpRange(re, index, &start, &end);
        EXPECT_EQ(start, nullptr) << index;
        EXPECT_EQ(end, nullptr) << index;
    }

    Qel_AppendResult(interp, "stale", nullptr);
    char saved = re->program[0];
    re->program[0] = 0;
    EXPECT_EQ(Qel_RegExpExec(interp, re, subject, subject), -1);
    EXPECT_STREQ(interp->resultString, "error while matching regular expression: corrupted program");
    // The record belongs to the interpreter's cache, so it is repaired here and not freed.
    re->program[0] = saved;
    Qel_DeleteInterp(interp);
}

TEST(RegExpInterp, CacheKeepsTheFiveMostRecentlyUsed) {
    Qel_Interp *interp = Qel_CreateInterp();
    // Marks a record so that a fresh compile of the same text is told apart.
    static const char mark[] = "cached";
    // Tells a cached record from a new one by a pointer left in the last slot. Nothing is matched
    // in this test, so no match can overwrite the mark, and it is lost when the record is evicted.
    auto compile = [&](const char *pattern) {
        Qel_RegExp *re = Qel_RegExpCompile(interp, pattern);
        // Has to be read before the next line writes the mark, or every pattern would seem cached.
        bool wasCached = re->startPositions[QEL_REGEXP_SLOTS - 1] == mark;
        re->startPositions[QEL_REGEXP_SLOTS - 1] = mark;
        return wasCached;
    };
    for (const char *p : {"p1", "p2", "p3", "p4", "p5"}) EXPECT_FALSE(compile(p)) << p;
    EXPECT_TRUE(compile("p1")); // now the most recent; p2 is the oldest
    EXPECT_FALSE(compile("p6")); // evicts p2
    for (const char *p : {"p1", "p3", "p4", "p5", "p6"}) EXPECT_TRUE(compile(p)) << p;
    EXPECT_FALSE(compile("p2"));
    // Texts compare by their bytes, lengths included.
    EXPECT_FALSE(compile("p"));
    EXPECT_FALSE(compile(""));
    // The empty pattern is cached like any other.
    EXPECT_TRUE(compile(""));
    Qel_DeleteInterp(interp);
}

// Patterns and subjects that drive a plain backtracking matcher into
// exponential time or deep recursion. Each must answer correctly and promptly.
TEST(RegExpHostile, DeepNestingIsAnErrorNotACrash) {
    // Deep enough to exhaust the stack if the compiler recursed for each parenthesis, so the group
    // limit has to stop it early.
    const int depth = 200000;
    std::string open(depth, '('), close(depth, ')');
    EXPECT_EQ(match((open + "a" + close).c_str(), "a"), "error: too many ()");
    std::string alternation;
    for (int i = 0; i < depth; i++) alternation += "(a|";
    EXPECT_EQ(match(alternation.c_str(), "a"), "error: too many ()");
    // The first ")" already has no partner, however many follow.
    EXPECT_EQ(match(close.c_str(), ""), "error: unmatched ()");
    // The first "[" opens a set and the others are its members, so the set never closes.
    EXPECT_EQ(match(std::string(depth, '[').c_str(), ""), "error: unmatched []");
}

TEST(RegExpHostile, ExponentialPatterns) {
    // Each subject holds the literal that the pattern must contain, so the
    // prefilter lets every attempt through.
    std::string as(5000, 'a');
    std::string asB = as + "b", asXB = as + "xb", asXC = as + "xc", asCB = as + "cb";
    // In "(a|aa)*b" on 5000 "a", "x", "b", every start before the "b" fails at the "x". At 5001
    // the group is repeated zero times, giving "5001-5002 -". Trying each way of splitting the
    // "a"s would never finish. Without the "x" the match covers everything and the last iteration
    // is the single "a" at 4999.
    struct Case {
        const char *pattern;
        const std::string &subject;
        const char *expected;
    } cases[] = {
        {"(a|aa)*b", asXB, "5001-5002 -"},
        {"(a|aa)*b", asB, "0-5001 4999-5000"},
        {"(a+)*b", asXB, "5001-5002 -"},
        {"(a+)*b", asB, "0-5001 0-5000"},
        {"((a+)+)+b", as, "no"},
        {"((a+)+)+b", asB, "0-5001 0-5000 0-5000"},
        {"(a|a)*c", asXC, "5001-5002 -"},
        {"(a*a*a*a*a)+b", as, "no"},
        {"(a+a+)+b", as, "no"},
        {"a*a*a*a*a*a*b", asCB, "5001-5002"},
        {"(a|b|ab)*c", asXC, "5001-5002 -"},
        {"(.*)*b", as, "error: *+ operand could be empty"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(match(k.pattern, k.subject.c_str()), k.expected) << k.pattern;
    }
}

TEST(RegExpHostile, LastIterationOfAGroupOnALongSubject) {
    // Long enough that the work moves to the lock-step matcher.
    std::string subject;
    for (int i = 0; i < 100000; i++) subject += "ab";
    subject += "c";
    // The subject is 200000 characters of "ab" and then "c", so the last iteration is the "b" just
    // before the "c".
    EXPECT_EQ(match("(a|b)*c", subject.c_str()), "0-200001 199999-200000");
    EXPECT_EQ(match("((a)(b))*c", subject.c_str()),
              "0-200001 199998-200000 199998-199999 199999-200000");
    // "ab" is tried before "a", so the group takes every pair and nothing is left for "b*", which
    // reports an empty range at 200000.
    EXPECT_EQ(match("(ab|a)*(b*)c", subject.c_str()), "0-200001 199998-200000 200000-200000");
    // Changing only the last character makes the failure show after the whole subject has been
    // read.
    subject.back() = 'd';
    EXPECT_EQ(match("(a|b)*c", subject.c_str()), "no");
    EXPECT_EQ(match("(a|b)*(c|d)", subject.c_str()), "0-200001 199999-200000 200000-200001");
}

TEST(RegExpHostile, LongSubjects) {
    // 262144 characters, enough that restarting at each position and scanning to the end each time
    // would take billions of steps.
    std::string as(1 << 18, 'a');
    EXPECT_EQ(match("a*b", as.c_str()), "no");
    EXPECT_EQ(match("a*[bc]", as.c_str()), "no");
    EXPECT_EQ(match(".*.*.*=", as.c_str()), "no");
    EXPECT_EQ(match("a.*b", as.c_str()), "no");
    EXPECT_EQ(match("(a)*$", as.c_str()), "0-262144 262143-262144");
    EXPECT_EQ(match("a*$", as.c_str()), "0-262144");
    std::string many;
    for (int i = 0; i < 100000; i++) many += "x=";
    // Every one of the 100000 "x" is a possible start, and from each one ".*" could run to the end
    // in search of a "y".
    EXPECT_EQ(match("x.*y", many.c_str()), "no");
    EXPECT_EQ(match("(x=)+$", many.c_str()), "0-200000 199998-200000");
}

// The matcher as the algorithm is written: recursive, slots filled on the way
// back out of a success, one attempt at every position. Hostile cases are out
// of its reach; it checks QelRegExec on small random patterns and subjects. The
// subject ends at `end` (a NUL before it is a byte).
class Reference {
  public:
    // Reads the program as unsigned bytes, so the two halves of a distance join without sign
    // trouble. The record and the subject are borrowed and must outlive the object.
    Reference(const Qel_RegExp *re, const char *start, const char *end)
        : program_(reinterpret_cast<const unsigned char *>(re->program)), start_(start),
          end_(end) {}

    bool exec(const char *string) {
        for (const char *at = string;; at++) {
            // Cleared for each attempt, because run fills a slot only if it is empty and would
            // keep ranges from an attempt that failed.
            for (int i = 0; i < QEL_REGEXP_SLOTS; i++) starts[i] = ends[i] = nullptr;
            input_ = at;
            // Node 1 is the first one; offset 0 holds the magic byte.
            if (run(1)) {
                starts[0] = at;
                ends[0] = input_;
                return true;
            }
            // Tested after the attempt, not before, since an empty match at the very end of the
            // subject counts.
            if (at == end_) return false;
        }
    }

    // Meaningful only after exec has returned true; groups that took no part stay null.
    const char *starts[QEL_REGEXP_SLOTS];
    const char *ends[QEL_REGEXP_SLOTS];

  private:
    int op(int node) const { return program_[node]; }
    int next(int node) const {
        // High byte first: 00 15 means 21. A distance of 0 means there is no next node.
        int distance = program_[node + 1] << 8 | program_[node + 2];
        if (!distance) return 0;
        // Node 7 closes a loop, so its distance counts backwards.
        return op(node) == 7 ? node - distance : node + distance;
    }
    const char *text(int node) const { return reinterpret_cast<const char *>(program_ + node + 3); }
    // Tells whether one character at this position fits the node; shared by the plain
    // single-character nodes and by the operands of star and plus.
    bool single(int node, const char *at) const {
        if (at == end_) return false;
        char c = *at;
        // strchr also finds the terminating NUL of the set, so without the first test a NUL in the
        // subject would count as a member of every set.
        bool member = c != '\0' && std::strchr(text(node), c) != nullptr;
        switch (op(node)) {
        case 8: return *text(node) == c;
        case 3: return true;
        case 4: return member;
        case 5: return !member;
        case 12: return member || c == '\0'; // the set and a NUL
        // What is left is node 13, the complement of a set that contains NUL.
        default: return !member && c != '\0';
        }
    }

    // Follows the chain from a node and returns true once it reaches the end node, with input_
    // left at the end of the match. On false, input_ may have moved, so callers that try something
    // else put it back first.
    bool run(int node) {
        while (node) {
            int nextNode = next(node);
            int code = op(node);
            switch (code) {
            case 0: return true;
            case 1: if (input_ != start_) return false; break;
            case 2: if (input_ != end_) return false; break;
            case 3: case 4: case 5: case 12: case 13:
                if (!single(node, input_)) return false;
                input_++;
                break;
            case 8: {
                size_t length = std::strlen(text(node));
                // The literal holds no NUL, so at the end of the subject the comparison fails on
                // the terminator and never reads beyond it.
                if (std::strncmp(text(node), input_, length) != 0) return false;
                input_ += length;
                break;
            }
            case 6:
                // An alternative with no other behind it offers no choice, so its body simply
                // continues in this loop, without recursion.
                if (op(nextNode) != 6) {
                    nextNode = node + 3;
                    break;
                }
                do {
                    const char *save = input_;
                    if (run(node + 3)) return true;
                    // A failed alternative may have consumed characters, and the next one has to
                    // start from the same place.
                    input_ = save;
                    node = next(node);
                } while (node && op(node) == 6);
                return false;
            case 10: case 11: {
                const char *save = input_;
                int count = 0;
                while (single(node + 3, save + count)) count++;
                // Takes as many as possible, then gives back one at a time, down to 0 for star
                // (10) or 1 for plus (11). For "a*ab" on "aaab", count starts at 3, where "ab"
                // does not fit, and succeeds at 2.
                for (; count >= code - 10; count--) {
                    input_ = save + count;
                    if (run(nextNode)) return true;
                }
                return false;
            }
            // Loop links and empty nodes consume nothing; the chain just moves on.
            case 7: case 9: break;
            default: {
                const char *save = input_;
                // The rest of the pattern is matched before the position is stored, so nothing is
                // recorded for a path that fails.
                if (!run(nextNode)) return false;
                // Opcodes 20 + n open group n and 40 + n close it.
                const char **slot = code < 40 ? &starts[code - 20] : &ends[code - 40];
                // Calls return innermost first, so a repeated group's last iteration fills the
                // slot and the earlier ones find it taken. That is how "(a)*" on "aaa" reports
                // 2-3.
                if (!*slot) *slot = save;
                return true;
            }
            }
            node = nextNode;
        }
        // A chain that runs out before the end node is not a match.
        return false;
    }

    const unsigned char *program_;
    const char *start_;
    const char *end_;
    const char *input_ = nullptr;
};

// A random pattern over a, b, c, with every construct of the syntax.
std::string randomPattern(std::mt19937 &random, int depth) {
    static const char *const kSets[] = {"[ab]", "[^a]", "[a-b]", "[^bc]", "[]a]"};
    // Numbers from 0 to n - 1, all drawn from the one generator passed in.
    auto pick = [&](int n) { return static_cast<int>(random() % n); };
    std::string out;
    int pieces = 1 + pick(3);
    for (int i = 0; i < pieces; i++) {
        std::string atom;
        // At depth 0 or below, the range stops at 8 and shuts out the group cases 9 to 11, which
        // keeps the nesting finite. Cases without a label give a single letter.
        switch (pick(depth > 0 ? 12 : 9)) {
        case 0: atom = "."; break;
        case 1: atom = kSets[pick(std::size(kSets))]; break;
        case 2: atom = pick(4) ? "^" : "$"; break;
        case 3: atom = "\\" + std::string(1, "ab*"[pick(3)]); break;
        case 4: atom = "ab"; break;
        case 9: case 10: atom = "(" + randomPattern(random, depth - 1) + ")"; break;
        case 11:
            atom = "(" + randomPattern(random, depth - 1) + "|" + randomPattern(random, depth - 1) + ")";
            break;
        default: atom = std::string(1, "abc"[pick(3)]); break;
        }
        out += atom;
        // May put a quantifier where none is allowed, as in "^*"; such patterns do not compile and
        // the caller skips them.
        if (pick(3) == 0) out += "*+?"[pick(3)];
    }
    // This recursion does not depend on the depth and may take it below zero; it ends because it
    // happens only one time in eight.
    if (pick(8) == 0) out += "|" + randomPattern(random, depth - 1);
    return out;
}

// Runs random patterns over random subjects through QelRegExecBytes and checks
// the answer and every slot against the reference. With `nul`, each "c" of
// pattern and subject is a NUL byte instead, and the lock-step matcher, run on
// its own, must agree too.
void compareWithReference(bool nul) {
    // A fixed seed, so a failure shows up again in the next run.
    std::mt19937 random(20240611);
    auto bytes = [nul](std::string text) {
        if (nul) std::replace(text.begin(), text.end(), 'c', '\0');
        return text;
    };
    int compared = 0;
    for (int round = 0; round < 3000; round++) {
        std::string pattern = bytes(randomPattern(random, 3));
        QelRegError(nullptr);
        // Picks the constructor that takes a string, which keeps any NUL bytes in the pattern.
        Compiled c(pattern);
        if (!c.re) continue;
        for (int trial = 0; trial < 12; trial++) {
            std::string subject;
            int length = static_cast<int>(random() % 10);
            // "*" and "]" are included because escapes and sets in the patterns can match them.
            for (int i = 0; i < length; i++) subject += "abc*]"[random() % 5];
            subject = bytes(subject);
            const char *text = subject.c_str(), *end = text + subject.size();
            // Half the time match a suffix with ^ meaning the whole subject's start.
            const char *from = trial % 2 && length ? text + 1 : text;
            // Walks the same compiled program as the engine, so it checks the matching and not the
            // compiler.
            Reference reference(c.re, text, end);
            bool expected = reference.exec(from);
            std::string where = "pattern \"" + pattern + "\" subject \"" + subject + "\"";
            ASSERT_EQ(QelRegExecBytes(c.re, from, end, text), expected) << where;
            compared++;
            // Compares every slot, unused ones included, which must be null on both sides. The
            // message names the matcher that went wrong.
            auto checkSlots = [&](const char *matcher) {
                for (int i = 0; i < QEL_REGEXP_SLOTS; i++) {
                    ASSERT_EQ(c.re->startPositions[i], reference.starts[i])
                        << matcher << " slot " << i << " " << where;
                    ASSERT_EQ(c.re->endPositions[i], reference.ends[i])
                        << matcher << " slot " << i << " " << where;
                }
            };
            // After a failed match only the answer is compared, not the slots.
            if (expected) checkSlots("backtracking");
            if (!nul) continue;
            // Wipes the positions left by the first matcher, which would otherwise let a lock-step
            // search that stored nothing pass.
            std::fill(std::begin(c.re->startPositions), std::end(c.re->startPositions), nullptr);
            std::fill(std::begin(c.re->endPositions), std::end(c.re->endPositions), nullptr);
            bool found = regexp::QelLockstepSearch(c.re, from, end, text) ==
                         regexp::SearchResult::Match;
            ASSERT_EQ(found, expected) << "lock-step " << where;
            if (expected) checkSlots("lock-step");
        }
    }
    // Guards against the test passing emptily: of at most 36000 comparisons, enough must remain
    // after patterns that do not compile are skipped.
    EXPECT_GT(compared, 10000);
}

TEST(RegExpMatch, AgreesWithTheRecursiveAlgorithm) { compareWithReference(false); }

TEST(RegExpMatch, AgreesWithTheRecursiveAlgorithmOverNulBytes) { compareWithReference(true); }

} // namespace

namespace {

// Fixture for the commands and calls that match through an interpreter's cache.
class RegExpCommand : public ::testing::Test {
protected:
    void SetUp() override { interp = Qel_CreateInterp(); }
    void TearDown() override { Qel_DeleteInterp(interp); }
    // Gives the bare result on success and puts "error: " in front otherwise, so an unexpected
    // failure shows its message in the comparison.
    std::string eval(const char *script) {
        int code = Qel_Eval(interp, script);
        return (code == QEL_OK ? "" : "error: ") + std::string(interp->resultString);
    }
    Qel_Interp *interp = nullptr;
};

// A write trace that pushes every pattern out of the cache by compiling five
// others, after running `script` (if any).
const char *EvictingTrace(void *data, Qel_Interp *interp, const char *, const char *, int) {
    // data is either null or a script; the script runs first, so it still finds the outer
    // command's pattern in the cache.
    if (data) Qel_Eval(interp, static_cast<const char *>(data));
    // The cache holds five patterns, so five new ones push out whatever was there, including one
    // that a running command is using.
    for (const char *p : {"e1", "e2", "e3", "e4", "e5"}) Qel_RegExpCompile(interp, p);
    return nullptr;
}

}  // namespace

TEST_F(RegExpCommand, MatchCompilesThroughTheCache) {
    // The subject comes before the pattern. The answer is 1 for a match, 0 for none and -1 when
    // the pattern does not compile.
    EXPECT_EQ(Qel_RegExpMatch(interp, "abc", "b."), 1);
    EXPECT_EQ(Qel_RegExpMatch(interp, "abc", "^b"), 0);
    EXPECT_EQ(Qel_RegExpMatch(interp, "abc", "(b"), -1);
    EXPECT_STREQ(interp->resultString, "couldn't compile regular expression pattern: unmatched ()");
}

TEST_F(RegExpCommand, RegsubKeepsItsProgramWhenTracesEvictIt) {
    Qel_TraceVar(interp, "v", QEL_TRACE_ON_WRITE, EvictingTrace, nullptr);
    // Writing v runs the trace while the command still needs its program. Each "ab" becomes "<",
    // group 1 "b", the whole "ab" and ">", hence "<bab>".
    EXPECT_EQ(eval("regsub -all {a(b)} xabyabz {<\\1&>} v"), "2");
    EXPECT_EQ(eval("set v"), "x<bab>y<bab>z");
}

TEST_F(RegExpCommand, NestedRegsubsOnOneProgramSurviveEviction) {
    // The trace runs the same pattern on another subject (overwriting the
    // program's positions) before evicting it; the outer command's ranges hold.
    Qel_TraceVar(interp, "v", QEL_TRACE_ON_WRITE, EvictingTrace,
                 const_cast<char *>("regsub -all {a(b)} abab- x inner"));
    EXPECT_EQ(eval("regsub -all {a(b)} xabyabz {<\\1&>} v"), "2");
    // The inner command turned "abab-" into "xx-", and the outer result is the same as without it.
    EXPECT_EQ(eval("list $v $inner"), "x<bab>y<bab>z xx-");
}

TEST_F(RegExpCommand, RegexpVariablesSurviveTracesThatMatchAgain) {
    // The trace fires on m, the first variable written, and matches the same pattern at offset 2
    // of another subject. g1 and g2 are written after that and must still come from "ab-xy".
    Qel_TraceVar(interp, "m", QEL_TRACE_ON_WRITE, EvictingTrace,
                 const_cast<char *>("regexp {(a)(b)} zzab"));
    EXPECT_EQ(eval("regexp {(a)(b)} ab-xy m g1 g2"), "1");
    EXPECT_EQ(eval("list $m $g1 $g2"), "ab a b");
}

TEST_F(RegExpCommand, TracesSeeTheVariableGrowPieceByPiece) {
    // Starts the list that the trace adds to, one element for each write of v.
    eval("set writes {}");
    Qel_TraceVar(interp, "v", QEL_TRACE_ON_WRITE, EvictingTrace,
                 const_cast<char *>("lappend writes $v"));
    EXPECT_EQ(eval("regsub -all b abcb {[&]} v"), "2");
    // Each stretch of text is written separately: "a", then "[", "b" and "]" for the first match,
    // "c" between the matches, and three more for the second. Nothing follows the last match, so
    // there is no ninth write.
    EXPECT_EQ(eval("set writes"), "a {a[} {a[b} {a[b]} {a[b]c} {a[b]c[} {a[b]c[b} {a[b]c[b]}");
}
