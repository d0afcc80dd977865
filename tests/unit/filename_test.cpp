// File names in every path syntax: path types, splitting, joining, translation for
// the system (tilde expansion and its two messages) and extensions. Each table row
// names the syntax it runs under through qelPlatform.
#include "qel.h"
#include "files/files.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <pwd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Runs the path functions against tables of inputs, assigning the global qelPlatform before the
// calls so that one binary can check several path syntaxes. The fixture's helpers turn the C
// results into std::string values and release the library's memory before anything is compared.
// Rows are compared with EXPECT, so a failing row is reported with its syntax number and input and
// the loop goes on. Changes to qelPlatform and HOME are process-wide and stay in force from row to
// row until TearDown.
constexpr int unixSyntax = QEL_PLATFORM_UNIX;
constexpr int colonSyntax = QEL_PLATFORM_MAC;
constexpr int windowsSyntax = QEL_PLATFORM_WINDOWS;
constexpr int os2Syntax = QEL_PLATFORM_OS2;
// Has to differ from the four platform constants. Rows using it pin the answers for an
// unrecognised platform: type absolute, no elements, an empty join and an empty translation.
constexpr int unknownSyntax = 7;

using Elements = std::vector<std::string>;

// Restores qelPlatform and HOME after each test. The interpreter is created first:
// creating one sets qelPlatform.
class FileNames : public ::testing::Test {
protected:
    void SetUp() override {
        interp = Qel_CreateInterp();
        savedPlatform = qelPlatform;
        const char *home = std::getenv("HOME");
        hadHome = home != nullptr;
        // Copied, because the pointer from getenv may stop being valid once a test calls setenv or
        // unsetenv. hadHome keeps an unset HOME apart from an empty one.
        if (hadHome) savedHome = home;
    }
    void TearDown() override {
        Qel_DeleteInterp(interp);
        qelPlatform = savedPlatform;
        if (hadHome) {
            setenv("HOME", savedHome.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }

    // Checks that the array ends with a null entry after its count elements. The strings are
    // copied into the result before QelFree releases the array that leads to them.
    static Elements Split(const char *path) {
        int count = -1;
        char **elements = nullptr;
        Qel_SplitPath(path, &count, &elements);
        Elements result(elements, elements + count);
        EXPECT_EQ(elements[count], nullptr);
        QelFree(elements);
        return result;
    }

    // The prefix is put in the string first, so the text returned by Qel_JoinPath starts with it.
    // An empty element list is allowed and passes a count of 0.
    static std::string Join(const Elements &elements, const char *prefix = "") {
        std::vector<const char *> pointers;
        // The loop must go by reference: these pointers borrow the text of the caller's strings,
        // and a per-iteration copy would leave them dangling.
        for (const std::string &e : elements) pointers.push_back(e.c_str());
        Qel_DString ds;
        Qel_DStringInit(&ds);
        Qel_DStringAppend(&ds, prefix, -1);
        // Builds an owned copy, since the joined text may live in ds, which is freed next.
        std::string result =
            Qel_JoinPath(static_cast<int>(pointers.size()), pointers.data(), &ds);
        Qel_DStringFree(&ds);
        return result;
    }

    // The translated name, or "ERROR: " + the message left in the interpreter.
    std::string Translate(const char *name) {
        // Handed over uninitialised, unlike in Join, and freed whether or not a name comes back.
        // Qel_TranslateFileName therefore has to set it up even when it fails.
        Qel_DString ds;
        const char *native = Qel_TranslateFileName(interp, name, &ds);
        std::string result = native ? native : "ERROR: " + std::string(interp->resultString);
        Qel_DStringFree(&ds);
        return result;
    }

    Qel_Interp *interp = nullptr;
    int savedPlatform = 0;
    bool hadHome = false;
    std::string savedHome;
};

struct PathTypeCase {
    int syntax;
    const char *path;
    int type;
};

TEST_F(FileNames, PathTypeInEverySyntax) {
    const int abs = QEL_PATH_ABSOLUTE, rel = QEL_PATH_RELATIVE,
              vol = QEL_PATH_VOLUME_RELATIVE;
    // With drive letters, an absolute path needs both a drive and a slash, or a server and a
    // share: "c:a", "/a" and "//srv" are volume relative, and "1:/a" is relative because a digit
    // is no drive. In the colon syntax a slash path is absolute if a real name is left after the
    // dots: "/./../a" has one, "/./.." has none.
    const PathTypeCase cases[] = {
        {unixSyntax, "/a", abs},        {unixSyntax, "~x", abs},
        {unixSyntax, "a/b", rel},       {unixSyntax, "", rel},
        {unixSyntax, "c:/a", rel},      {unixSyntax, "./a", rel},

        {os2Syntax, "c:/a/b", abs},     {os2Syntax, "c:a", vol},
        {os2Syntax, "/a", vol},         {os2Syntax, "//srv/sh/x", abs},
        {os2Syntax, "a/b", rel},        {os2Syntax, "~x", abs},
        {os2Syntax, "c:", vol},         {os2Syntax, "C:\\", abs},
        {os2Syntax, "\\a", vol},        {os2Syntax, "\\\\srv\\sh", abs},
        {os2Syntax, "//srv", vol},      {os2Syntax, "1:/a", rel},
        {os2Syntax, "", rel},           {windowsSyntax, "c:/a", abs},
        {windowsSyntax, "c:a", vol},    {windowsSyntax, "/\\srv/sh", abs},

        {colonSyntax, ":a", rel},       {colonSyntax, "~x", abs},
        {colonSyntax, "a:b", abs},      {colonSyntax, "a:", abs},
        {colonSyntax, "a", rel},        {colonSyntax, "a/b", rel},
        {colonSyntax, "/a/b", abs},     {colonSyntax, "/./../a", abs},
        {colonSyntax, "/./..", rel},    {colonSyntax, "/", rel},
        {colonSyntax, "/a:b", abs},     {colonSyntax, "", rel},

        {unknownSyntax, "a", abs},      {unknownSyntax, "", abs},
    };
    for (const PathTypeCase &c : cases) {
        qelPlatform = c.syntax;
        EXPECT_EQ(Qel_GetPathType(c.path), c.type) << c.syntax << " " << c.path;
    }
}

struct SplitCase {
    int syntax;
    const char *path;
    Elements elements;
};

TEST_F(FileNames, SplitInEverySyntax) {
    // Later elements that could be mistaken for a user or a drive get a guard, "./" or a leading
    // colon: "a/~b" gives "a" and "./~b", while a tilde in first place stays bare. In the colon
    // syntax each colon beyond the first in a run becomes a "::" element, so "a:::b" yields two.
    // An element with a slash there makes its neighbour keep a colon too: "a:b:c/d" gives "a:",
    // ":b", ":c/d".
    const SplitCase cases[] = {
        {unixSyntax, "/a//b/", {"/", "a", "b"}},
        {unixSyntax, "a/~b", {"a", "./~b"}},
        {unixSyntax, "~u/x", {"~u", "x"}},
        {unixSyntax, "/~u", {"/", "./~u"}},
        {unixSyntax, "///", {"/"}},
        {unixSyntax, "a\\b", {"a\\b"}},
        {unixSyntax, "", {}},

        {os2Syntax, "c:\\a\\\\b\\", {"c:/", "a", "b"}},
        {os2Syntax, "//srv/sh/x", {"//srv/sh", "x"}},
        {os2Syntax, "a/~b", {"a", "./~b"}},
        {os2Syntax, "c:foo", {"c:", "foo"}},
        {os2Syntax, "c:~u", {"c:", "./~u"}},
        {os2Syntax, "\\\\srv\\\\sh\\", {"//srv/sh"}},
        {os2Syntax, "/x\\y", {"/", "x", "y"}},
        {os2Syntax, "//srv", {"/", "srv"}},
        {os2Syntax, "~u\\x", {"~u", "x"}},
        {os2Syntax, "/C:C:x:", {"/", "./C:C:x:"}}, // a later drive-like name is guarded
        {os2Syntax, "a\\b:c", {"a", "./b:c"}},
        {windowsSyntax, "C:/a", {"C:/", "a"}},

        {colonSyntax, "a:b:c", {"a:", "b", "c"}},
        {colonSyntax, "a::b", {"a:", "::", "b"}},
        {colonSyntax, "a:::b", {"a:", "::", "::", "b"}},
        {colonSyntax, "a::", {"a:", "::"}},
        {colonSyntax, ":a:b", {"a", "b"}},
        {colonSyntax, ":", {":"}},
        {colonSyntax, "::", {"::"}},
        {colonSyntax, "a:", {"a:"}},
        {colonSyntax, "a:~b", {"a:", ":~b"}},
        {colonSyntax, "a:b:c/d", {"a:", ":b", ":c/d"}},
        {colonSyntax, "/vol/a/../b", {"vol:", "a", "::", "b"}},
        {colonSyntax, "/./vol/x", {"vol:", "x"}},
        {colonSyntax, "/a/b:c", {"/a/b:", "c"}},
        {colonSyntax, "~u/a", {"~u:", "a"}},
        {colonSyntax, "~u", {"~u:"}},
        {colonSyntax, "~u:a", {"~u:", "a"}},
        {colonSyntax, "~u/a:b", {"~u/a:", "b"}},
        {colonSyntax, "a/./b", {"a", ":", "b"}},
        {colonSyntax, "a/~b", {"a", ":~b"}},
        {colonSyntax, "../a", {"::", "a"}},
        {colonSyntax, "/..", {":/.."}},
        {colonSyntax, "", {}},

        {unknownSyntax, "a/b", {}},
    };
    for (const SplitCase &c : cases) {
        qelPlatform = c.syntax;
        EXPECT_EQ(Split(c.path), c.elements) << c.syntax << " " << c.path;
    }
}

struct JoinCase {
    int syntax;
    Elements elements;
    const char *joined;
};

TEST_F(FileNames, JoinInEverySyntax) {
    // An element that is not relative discards what came before it: "a", "c:/b", "c" gives
    // "c:/b/c". The "./" guard is dropped after another element but kept in first place, so "a",
    // "./~u" gives "a/~u" and a lone "./~u" is unchanged. Empty elements add nothing, and no slash
    // follows a bare drive: "c:", "x" gives "c:x". A relative result in the colon syntax gains a
    // leading colon, as in ":a:b".
    const JoinCase cases[] = {
        {unixSyntax, {"/", "a"}, "/a"},
        {unixSyntax, {"a", "b"}, "a/b"},
        {unixSyntax, {"a", "/b"}, "/b"},
        {unixSyntax, {"a", "~u"}, "~u"},
        {unixSyntax, {"a", "./~u"}, "a/~u"},
        {unixSyntax, {"./~u"}, "./~u"},
        {unixSyntax, {"a//b/", "c"}, "a/b/c"},
        {unixSyntax, {"a/", "//"}, "/"},
        {unixSyntax, {"", "a", ""}, "a"},
        {unixSyntax, {}, ""},

        {os2Syntax, {"a", "c:/b", "c"}, "c:/b/c"},
        {os2Syntax, {"a", "~u"}, "~u"},
        {os2Syntax, {"a", "./~u"}, "a/~u"},
        {os2Syntax, {"a", ".\\~u"}, "a/~u"},
        {os2Syntax, {"c:", "x"}, "c:x"},
        {os2Syntax, {"c:\\a\\\\b\\"}, "c:/a/b"},
        {os2Syntax, {"\\\\srv\\sh\\", "x"}, "//srv/sh/x"},
        {os2Syntax, {"a", "\\b"}, "/b"},
        {os2Syntax, {"a\\b", "c"}, "a/b/c"},
        {windowsSyntax, {"x", "D:y"}, "D:y"},
        {os2Syntax, {"/", "./C:C:x:"}, "/C:C:x:"},
        {os2Syntax, {"a", ".\\b:c"}, "a/b:c"},
        {os2Syntax, {"./b:c"}, "./b:c"},

        {colonSyntax, {"a", "b"}, ":a:b"},
        {colonSyntax, {"vol:", "a"}, "vol:a"},
        {colonSyntax, {"vol:", "::", "a"}, "vol::a"},
        {colonSyntax, {"vol:a", "::", "b"}, "vol:a::b"},
        {colonSyntax, {":", "a"}, ":a"},
        {colonSyntax, {"a", ":"}, ":a"},
        {colonSyntax, {"::", "a"}, "::a"},
        {colonSyntax, {"/vol/x", "y"}, "vol:x:y"},
        {colonSyntax, {"a/b"}, ":a:b"},
        {colonSyntax, {"x", "vol:y"}, "vol:y"},
        {colonSyntax, {"a", ":~u"}, ":a:~u"},
        {colonSyntax, {"a", "~u"}, "~u:"},
        {colonSyntax, {"a", "", "b"}, ":a:b"},

        {unknownSyntax, {"a", "b"}, ""},
    };
    for (const JoinCase &c : cases) {
        qelPlatform = c.syntax;
        std::string label = std::to_string(c.syntax);
        // Braces show element boundaries and empty elements: "a", "", "b" is printed as {a} {}
        // {b}.
        for (const std::string &e : c.elements) label += " {" + e + "}";
        EXPECT_EQ(Join(c.elements), c.joined) << label;
    }
}

// An absolute element discards the joined elements but must stop at the caller's text: with "pre",
// the list "x", "/b" loses the x and gives "pre/b". No separator is put between that text and the
// first element, hence "prea" and "prev:y", the latter being "pre" followed by "v:y".
TEST_F(FileNames, JoinKeepsTheTextAlreadyInTheString) {
    qelPlatform = unixSyntax;
    EXPECT_EQ(Join({"a"}, "pre"), "prea");
    EXPECT_EQ(Join({"a", "b"}, "pre"), "prea/b");
    EXPECT_EQ(Join({"x", "/b"}, "pre"), "pre/b");
    EXPECT_EQ(Join({"x", "~u"}, "pre"), "pre~u");
    qelPlatform = os2Syntax;
    EXPECT_EQ(Join({"x", "c:/b"}, "pre"), "prec:/b");
    qelPlatform = colonSyntax;
    EXPECT_EQ(Join({"x", "v:y"}, "pre"), "prev:y");
}

// Guards added by the split must vanish in the join. "/a//b/~c/" splits into "/", "a", "b", "./~c"
// and joins to "/a/b/~c", without the doubled and trailing slashes.
TEST_F(FileNames, SplitThenJoinGivesTheNormalisedPath) {
    struct RoundTrip {
        int syntax;
        const char *path;
        const char *joined;
    } cases[] = {
        {unixSyntax, "/a//b/~c/", "/a/b/~c"},
        {os2Syntax, "C:\\x\\~y", "C:/x/~y"},
        {os2Syntax, "\\\\srv\\sh\\a", "//srv/sh/a"},
        {colonSyntax, "vol:a::b", "vol:a::b"},
        {colonSyntax, "a/../b", ":a::b"},
    };
    for (const RoundTrip &c : cases) {
        qelPlatform = c.syntax;
        EXPECT_EQ(Join(Split(c.path)), c.joined) << c.syntax << " " << c.path;
    }
}

struct TranslateCase {
    int syntax;
    const char *home; // HOME, or null to unset it
    const char *name;
    const char *translated;
};

TEST_F(FileNames, TranslateExpandsTildeAndNormalises) {
    const char *homeMessage = "ERROR: couldn't find HOME environment variable to expand path";
    // A tilde expands only at the start, so "x/~" succeeds with HOME unset. The result is
    // normalised, which drops the trailing slash of "/home/me/", but ".." is left unresolved.
    // Native separators replace slashes, also in the expanded HOME: "c:/home" and "~/x" give
    // "c:\home\x". The unknown-user rows rely on the host having no account of that name.
    const TranslateCase cases[] = {
        {unixSyntax, "/home/me", "a//b/", "a/b"},
        {unixSyntax, "/home/me", "~/x", "/home/me/x"},
        {unixSyntax, "/home/me/", "~", "/home/me"},
        {unixSyntax, "/home/me", "~/x/../y", "/home/me/x/../y"},
        {unixSyntax, nullptr, "~/x", homeMessage},
        {unixSyntax, nullptr, "x/~", "x/~"},
        {unixSyntax, "/home/me", "~nosuchuser_qel/x",
         "ERROR: user \"nosuchuser_qel\" doesn't exist"},

        {os2Syntax, "c:/home", "~/x", "c:\\home\\x"},
        {os2Syntax, "c:/home", "c:/a//b", "c:\\a\\b"},
        {os2Syntax, "c:/home", "a/b", "a\\b"},
        {os2Syntax, nullptr, "~\\x", homeMessage},
        {windowsSyntax, "c:/home", "//srv/sh/x", "\\\\srv\\sh\\x"},

        {colonSyntax, "/home/me", "~/x", "home:me:x"},
        {colonSyntax, "vol:me", "~:x", "vol:me:x"},
        {colonSyntax, "vol:me", "a/b", ":a:b"},
        {colonSyntax, nullptr, "~:x", homeMessage},
        {colonSyntax, "vol:me", "~nosuchuser_qel:x",
         "ERROR: user \"nosuchuser_qel\" doesn't exist"},

        {unknownSyntax, "/home/me", "~/x", ""},
    };
    for (const TranslateCase &c : cases) {
        qelPlatform = c.syntax;
        // Set or unset on each row, because the previous row's HOME is still in the environment.
        if (c.home) {
            setenv("HOME", c.home, 1);
        } else {
            unsetenv("HOME");
        }
        EXPECT_EQ(Translate(c.name), c.translated) << c.syntax << " " << c.name;
    }
}

TEST_F(FileNames, TranslateLooksUpNamedUsers) {
    struct passwd *root = getpwnam("root");
    // Stops the test here, as the next line reads through the pointer.
    ASSERT_NE(root, nullptr);
    // Taken from the system's own user entry, so the test does not assume where root's home is.
    std::string expected = std::string(root->pw_dir) + "/x";
    qelPlatform = unixSyntax;
    EXPECT_EQ(Translate("~root/x"), expected);

    Qel_DString ds;
    EXPECT_STREQ(QelGetUserHome("root", &ds), root->pw_dir);
    Qel_DStringFree(&ds);
    // An unknown user gives null, yet ds is freed afterwards as well, so the call must leave it
    // valid on failure. It was also freed after the previous call, before being reused.
    EXPECT_EQ(QelGetUserHome("nosuchuser_qel", &ds), nullptr);
    Qel_DStringFree(&ds);
}

// Covers both failures, an unset HOME and an unknown user. With no interpreter to hold a message,
// the null return is the whole report.
TEST_F(FileNames, TranslateWithoutAnInterpreterOnlyFails) {
    qelPlatform = unixSyntax;
    unsetenv("HOME");
    Qel_DString ds;
    EXPECT_EQ(Qel_TranslateFileName(nullptr, "~/x", &ds), nullptr);
    Qel_DStringFree(&ds);
    EXPECT_EQ(Qel_TranslateFileName(nullptr, "~nosuchuser_qel", &ds), nullptr);
    Qel_DStringFree(&ds);
}

struct ExtensionCase {
    int syntax;
    const char *name;
    const char *extension; // null: none
};

TEST_F(FileNames, ExtensionInEverySyntax) {
    // The extension starts at the last dot of the last element, but a run of dots counts from its
    // first: "a..b" gives "..b". What separates elements depends on the syntax: a backslash is
    // plain text under Unix. In the colon syntax a slash separates only if the name has no colon,
    // so "a.b/c" has no extension while "x:a.b/c" gives ".b/c".
    const ExtensionCase cases[] = {
        {unixSyntax, "a.b.c", ".c"},     {unixSyntax, "a..b", "..b"},
        {unixSyntax, "x/.profile", ".profile"}, {unixSyntax, "a.b/c", nullptr},
        {unixSyntax, "...x", "...x"},    {unixSyntax, "abc", nullptr},
        {unixSyntax, "a/b.", "."},       {unixSyntax, "a\\b.c", ".c"},

        {os2Syntax, "a.b\\c", nullptr},  {os2Syntax, "a.b:c", nullptr},
        {os2Syntax, "c:.x", ".x"},       {os2Syntax, "d\\e.txt", ".txt"},
        {windowsSyntax, "a.b/c", nullptr},

        {colonSyntax, "a.b:c", nullptr}, {colonSyntax, "a:b.c", ".c"},
        {colonSyntax, "a.b/c", nullptr}, {colonSyntax, "x:a.b/c", ".b/c"},
    };
    for (const ExtensionCase &c : cases) {
        qelPlatform = c.syntax;
        const char *found = QelGetExtension(c.name);
        // No extension is reported as a null pointer, not as an empty string; a name ending in a
        // dot does have one, ".".
        if (c.extension == nullptr) {
            EXPECT_EQ(found, nullptr) << c.syntax << " " << c.name;
        } else {
            EXPECT_STREQ(found, c.extension) << c.syntax << " " << c.name;
        }
    }
}

}  // namespace
