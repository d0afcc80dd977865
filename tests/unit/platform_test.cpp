// The platform layer under the profile this process runs with: ctest runs this file
// twice, once as it is (the unix profile) and once with QEL_PLATFORM=os2. Each case
// states what both profiles must give.
#include "qel.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Holds platform behaviour to the expectations of whichever profile the environment selects:
// start-up settings, file names, program search and library loading. Os2Profile reads QEL_PLATFORM
// anew at each call, and Expect uses it to choose between two expected values, while tests that
// make sense in one profile only skip themselves in the other. Tests that alter PATH, X11ROOT or
// the working directory put them back, because later tests in the same process depend on them.
bool Os2Profile() {
    const char *wanted = std::getenv("QEL_PLATFORM");
    return wanted != nullptr && std::strcmp(wanted, "os2") == 0;
}

// Either profile's expectation.
const char *Expect(const char *unixValue, const char *os2Value) {
    return Os2Profile() ? os2Value : unixValue;
}

// Saves an environment variable and puts it back afterwards.
class SavedEnv {
public:
    // Copies the value, since a later setenv may invalidate what getenv returned. The name is kept
    // as a pointer only and must outlive the object.
    explicit SavedEnv(const char *name) : name(name) {
        const char *value = std::getenv(name);
        had = value != nullptr;
        if (had) saved = value;
    }
    ~SavedEnv() {
        if (had) {
            setenv(name, saved.c_str(), 1);
        } else {
            // A variable that was unset is removed again and not set to "", which a lookup could
            // tell apart.
            unsetenv(name);
        }
    }

private:
    const char *name;
    bool had = false;
    std::string saved;
};

TEST(PlatformInit, SetsThePathSyntax) {
    // Neither profile uses this value, so the check below passes only if creating an interpreter
    // assigned the variable.
    qelPlatform = QEL_PLATFORM_MAC;
    Qel_Interp *interp = Qel_CreateInterp();
    EXPECT_EQ(qelPlatform, Os2Profile() ? QEL_PLATFORM_OS2 : QEL_PLATFORM_UNIX);
    Qel_DeleteInterp(interp);
}

TEST(PlatformInit, DefaultLibraryDirectory) {
    SavedEnv savedRoot("X11ROOT");
    unsetenv("X11ROOT");
    Qel_Interp *interp = Qel_CreateInterp();
    // Copied into a string because it is compared after more work and the variable goes away with
    // its interpreter.
    std::string library = Qel_GetVar(interp, "qel_library", QEL_VAR_GLOBAL);
    if (Os2Profile()) {
        EXPECT_EQ(library, "/Norvane/lib/X11/qel");
    } else {
        // Under the install prefix, in a directory named after the version.
        std::string tail = "/qel" QEL_VERSION;
        // Stops the test before the subtraction below, which would wrap around for a library path
        // shorter than the tail.
        ASSERT_GT(library.size(), tail.size());
        EXPECT_EQ(library.substr(library.size() - tail.size()), tail);
    }
    Qel_DeleteInterp(interp);

    setenv("X11ROOT", "D:/x", 1);
    // A second interpreter is needed to see the new root: under os2 "D:/x" goes in front of the
    // default directory, under unix it has no effect.
    interp = Qel_CreateInterp();
    library = Qel_GetVar(interp, "qel_library", QEL_VAR_GLOBAL);
    if (Os2Profile()) {
        EXPECT_EQ(library, "D:/x/Norvane/lib/X11/qel");
    } else {
        EXPECT_EQ(library.find("Norvane"), std::string::npos);
    }
    Qel_DeleteInterp(interp);
}

TEST(PlatformInit, BrokenPipesAndFloatingPointFaultsDoNotKill) {
    Qel_Interp *interp = Qel_CreateInterp();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    // With the read end closed, this write raises SIGPIPE, which would end the process by default.
    // Getting -1 and EPIPE shows that the signal is ignored.
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
    // volatile keeps the division from being worked out at compile time, so it really runs under
    // the floating-point settings in force.
    volatile double zero = 0.0;
    EXPECT_TRUE(std::isinf(1.0 / zero));
    Qel_DeleteInterp(interp);
}

struct NativeNameCase {
    const char *name;
    const char *unixName;
    const char *os2Name;
};

TEST(NativeName, HandsNamesToTheSystem) {
    // Under os2 the drive is dropped and backslashes become slashes. "c:" alone leaves nothing and
    // so turns into ".", while "c:x" becomes the relative name "x". Under unix every name passes
    // through unchanged.
    const NativeNameCase cases[] = {
        {"c:\\a\\b", "c:\\a\\b", "/a/b"},
        {"C:/a/b", "C:/a/b", "/a/b"},
        {"\\a\\b", "\\a\\b", "/a/b"},
        {"x\\y", "x\\y", "x/y"},
        {"c:", "c:", "."},
        {"c:x", "c:x", "x"},
        {"/a/b", "/a/b", "/a/b"},
        {"", "", ""},
    };
    for (const NativeNameCase &c : cases) {
        Qel_DString ds;
        EXPECT_STREQ(QelpNativeName(c.name, &ds), Expect(c.unixName, c.os2Name)) << c.name;
        // Freed only after the comparison, because the returned name may lie in this buffer.
        Qel_DStringFree(&ds);
    }
}

TEST(NativeName, UnixProfilePassesTheNameItself) {
    if (Os2Profile()) GTEST_SKIP() << "the os2 profile rewrites names";
    const char *name = "some/name";
    Qel_DString ds;
    // Compares addresses, not text: the caller's own string must come back, without a copy.
    EXPECT_EQ(QelpNativeName(name, &ds), name);
    Qel_DStringFree(&ds);
}

TEST(NativeName, DriveNamesOpenFiles) {
    if (!Os2Profile()) GTEST_SKIP() << "only the os2 profile has drives";
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/qelplatformXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/f.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // file is read.
    std::ofstream(file) << "hello";
    std::string driveName = "c:" + file;
    for (char &c : driveName) {
        if (c == '/') c = '\\';
    }
    Qel_DString ds;
    // The file is opened in the constructor, after which the name is no longer needed and its
    // buffer can go.
    std::ifstream in(QelpNativeName(driveName.c_str(), &ds));
    Qel_DStringFree(&ds);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "hello");
    unlink(file.c_str());
    rmdir(dir);
}

TEST(NativeLineEnd, IsTheProfiles) { EXPECT_STREQ(QelpNativeLineEnd(), Expect("\n", "\r\n")); }

// A directory holding one program file, with PATH and the working directory put
// back afterwards.
class FindProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mkdtemp(dir), nullptr);
        program = std::string(dir) + "/qelprog" + Expect("", ".exe");
        std::ofstream(program) << "#!/bin/sh\n";
        chmod(program.c_str(), 0755);
        // With a null buffer the C library allocates the result, which has to be freed here.
        char *cwd = getcwd(nullptr, 0);
        savedCwd = cwd;
        std::free(cwd);
    }
    void TearDown() override {
        // Leaves the temporary directory first, as some tests have moved into it and it is removed
        // below.
        ASSERT_EQ(chdir(savedCwd.c_str()), 0);
        unlink(program.c_str());
        rmdir(dir);
    }
    static std::string Find(const char *argv0) {
        Qel_DString ds;
        const char *found = QelpFindProgram(argv0, &ds);
        std::string result = found ? found : "<none>";
        Qel_DStringFree(&ds);
        return result;
    }
    // dir in the drive form of the os2 profile: "c:\tmp\qel..."
    std::string DriveDir() const {
        std::string name = "c:" + std::string(dir);
        for (char &c : name) {
            if (c == '/') c = '\\';
        }
        return name;
    }

    char dir[32] = "/tmp/qelprogramXXXXXX";
    std::string program;
    std::string savedCwd;
    // Restores PATH when the fixture is destroyed, which is after TearDown.
    SavedEnv savedPath{"PATH"};
};

TEST_F(FindProgram, SearchesPath) {
    // The space before the directory is deliberate: blanks in front of a PATH element must be
    // skipped, or the program would not be found.
    std::string path = std::string("/nonexistent") + Expect(":", ";") + " " + dir;
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(Find("qelprog"), program);
    EXPECT_EQ(Find("otherprog"), "<none>");
    // Directories along PATH are executable too, but are not programs.
    EXPECT_EQ(Find(""), "<none>");
    EXPECT_EQ(Find(".."), "<none>");
    unsetenv("PATH");
    EXPECT_EQ(Find("qelprog"), "<none>");
}

TEST_F(FindProgram, EmptyPathElementIsTheCurrentDirectory) {
    ASSERT_EQ(chdir(dir), 0);
    // The trailing separator leaves an empty last element, the only one that can lead to the
    // program.
    setenv("PATH", Expect("/nonexistent:", "/nonexistent;"), 1);
    char *cwd = getcwd(nullptr, 0);
    // Built from getcwd and not from dir, since the two differ when /tmp is a symbolic link.
    std::string expected = std::string(cwd) + "/qelprog" + Expect("", ".exe");
    std::free(cwd);
    EXPECT_EQ(Find("qelprog"), expected);
}

TEST_F(FindProgram, NameThatSaysWhereItIsIsNotSearched) {
    // Nothing can be found along this PATH, so any answer below comes from the name itself.
    setenv("PATH", "/nonexistent", 1);
    ASSERT_EQ(chdir(dir), 0);
    char *cwd = getcwd(nullptr, 0);
    std::string here = cwd;
    std::free(cwd);
    if (Os2Profile()) {
        // No such file exists here: a name with a directory is made absolute and returned without
        // a check that it is there.
        EXPECT_EQ(Find("C:\\qel\\bin\\qelshell.exe"), "C:/qel/bin/qelshell.exe");
        // The colon follows "bin\d" and not a leading letter, so this is a relative name, not a
        // drive.
        EXPECT_EQ(Find("bin\\d:x.exe"), here + "/bin/d:x.exe");
        // Finds nothing, although the current directory does hold qelprog.exe.
        EXPECT_EQ(Find("./qelprog"), "<none>");
    } else {
        EXPECT_EQ(Find("/opt/qel/bin/qelshell"), "/opt/qel/bin/qelshell");
        EXPECT_EQ(Find("./qelprog"), here + "/qelprog");
        EXPECT_EQ(Find("sub/prog"), here + "/sub/prog");
        // Without a forward slash this is a plain name under unix, so it is looked up along PATH
        // and not found.
        EXPECT_EQ(Find("C:\\qel\\qelshell.exe"), "<none>");
    }
}

TEST_F(FindProgram, Os2DrivePathsAreSearchedAndStoredWithSlashes) {
    if (!Os2Profile()) GTEST_SKIP() << "only the os2 profile has drives";
    // Both elements carry a drive colon, which must not split them; only ";" separates elements.
    std::string path = "C:\\nonexistent;" + DriveDir();
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(Find("qelprog"), "c:" + std::string(dir) + "/qelprog.exe");
}

class LoadFile : public ::testing::Test {
protected:
    void SetUp() override { interp = Qel_CreateInterp(); }
    void TearDown() override { Qel_DeleteInterp(interp); }
    Qel_Interp *interp = nullptr;
};

TEST_F(LoadFile, FindsInitialisationProcedures) {
    Qel_PackageInitProc *init = nullptr, *safeInit = nullptr;
    // The library's cos stands in for an initialisation procedure and is never called. A missing
    // second procedure leaves its pointer null and does not fail the load.
    ASSERT_EQ(QelLoadFile(interp, "libm.so.6", "cos", "no_such_procedure", &init, &safeInit),
              QEL_OK);
    EXPECT_EQ(reinterpret_cast<void *>(init), dlsym(RTLD_DEFAULT, "cos"));
    EXPECT_EQ(safeInit, nullptr);
}

TEST_F(LoadFile, FallsBackToTheUnderscoreName) {
    // The C library has "_Exit" but no "Exit".
    Qel_PackageInitProc *init = nullptr, *safeInit = nullptr;
    ASSERT_EQ(QelLoadFile(interp, "libc.so.6", "Exit", "Exit", &init, &safeInit), QEL_OK);
    EXPECT_EQ(reinterpret_cast<void *>(init), dlsym(RTLD_DEFAULT, "_Exit"));
    EXPECT_EQ(safeInit, init);
}

TEST_F(LoadFile, DriveNamesLoad) {
    if (!Os2Profile()) GTEST_SKIP() << "only the os2 profile has drives";
    Dl_info info;
    // The typed pointer selects the double version among the overloads of cos; dladdr then tells
    // which file holds it.
    double (*cosine)(double) = &cos;
    ASSERT_NE(dladdr(reinterpret_cast<void *>(cosine), &info), 0);
    std::string name = std::string("c:") + info.dli_fname;
    for (char &c : name) {
        if (c == '/') c = '\\';
    }
    Qel_PackageInitProc *init = nullptr, *safeInit = nullptr;
    ASSERT_EQ(QelLoadFile(interp, name.c_str(), "cos", "sin", &init, &safeInit), QEL_OK)
        << interp->resultString;
    EXPECT_NE(init, nullptr);
    EXPECT_NE(safeInit, nullptr);
}

TEST_F(LoadFile, ReportsALibraryThatCannotBeLoaded) {
    const char *name = Expect("/nonexistent/libfoo.so", "c:\\nonexistent\\foo.dll");
    Qel_PackageInitProc *init = nullptr, *safeInit = nullptr;
    EXPECT_EQ(QelLoadFile(interp, name, "Foo_Init", "Foo_SafeInit", &init, &safeInit),
              QEL_ERROR);
    // Only the start of the message is fixed. What follows is the reason, so the test just
    // requires that there is some text.
    std::string prefix = "couldn't load file \"" + std::string(name) + "\": ";
    std::string result = interp->resultString;
    EXPECT_EQ(result.substr(0, prefix.size()), prefix);
    EXPECT_GT(result.size(), prefix.size());
}

TEST_F(LoadFile, NeverGuessesAPackageName) {
    Qel_DString ds;
    Qel_DStringInit(&ds);
    EXPECT_EQ(QelGuessPackageName("libfoo.so", &ds), 0);
    Qel_DStringFree(&ds);
}

}  // namespace
