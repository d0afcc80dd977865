// Start-up services of the shell family: recording the executable's path and
// evaluating script files from the C interface. The shell itself is tested as a
// process in tests/shell/.
#include "qel.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Given a null buffer, getcwd allocates one itself, so it is copied and then released with free.
std::string CurrentDirectory() {
    char *cwd = getcwd(nullptr, 0);
    std::string here = cwd;
    std::free(cwd);
    return here;
}

TEST(FindExecutable, RecordsTheFullPath) {
    // A name containing a slash is resolved against the current directory, with the leading "./"
    // dropped; an absolute one is kept unchanged.
    Qel_FindExecutable("./bin/qelshell");
    ASSERT_NE(qelExecutableName, nullptr);
    EXPECT_EQ(std::string(qelExecutableName), CurrentDirectory() + "/bin/qelshell");
    Qel_FindExecutable("/opt/qel/bin/qelshell");
    EXPECT_STREQ(qelExecutableName, "/opt/qel/bin/qelshell");
}

TEST(FindExecutable, UnknownProgramLeavesNoName) {
    // Sets a name first, so that the null expected below shows it was cleared and not merely
    // unset.
    Qel_FindExecutable("/opt/qel/bin/qelshell");
    const char *savedPath = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string path = savedPath ? savedPath : "";
    setenv("PATH", "/nonexistent", 1);
    Qel_FindExecutable("no-such-qel-program");
    EXPECT_EQ(qelExecutableName, nullptr);
    // The environment belongs to the whole process, so later tests would otherwise search the
    // wrong path.
    setenv("PATH", path.c_str(), 1);
    Qel_FindExecutable(nullptr);
    EXPECT_EQ(qelExecutableName, nullptr);
}

class EvalFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so dir has to be a writable array.
        ASSERT_NE(mkdtemp(dir), nullptr);
        interp = Qel_CreateInterp();
    }
    void TearDown() override {
        Qel_DeleteInterp(interp);
        // Newest first, since remove deletes a directory only when it is empty and files are made
        // after the directory that holds them.
        for (auto it = made.rbegin(); it != made.rend(); ++it) std::remove(it->c_str());
        rmdir(dir);
    }
    std::string Write(const std::string &name, const std::string &text) {
        std::string path = std::string(dir) + "/" + name;
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the path is returned. Binary mode keeps line ends as given.
        std::ofstream(path, std::ios::binary) << text;
        made.push_back(path);
        return path;
    }
    std::string MakeDir(const std::string &name) {
        std::string path = std::string(dir) + "/" + name;
        mkdir(path.c_str(), 0700);
        made.push_back(path);
        return path;
    }
    std::string ErrorInfo() {
        const char *info = Qel_GetVar(interp, "errorInfo", QEL_VAR_GLOBAL);
        return info ? info : "<unset>";
    }

    char dir[32] = "/tmp/qelevalfileXXXXXX";
    std::vector<std::string> made;
    Qel_Interp *interp = nullptr;
};

TEST_F(EvalFile, ResultIsTheLastCommands) {
    std::string file = Write("a.qel", "set x 1\nlist $x 2\n");
    EXPECT_EQ(Qel_EvalFile(interp, file.c_str()), QEL_OK);
    EXPECT_STREQ(interp->resultString, "1 2");
    // An empty file must clear the "1 2" left by the previous evaluation.
    EXPECT_EQ(Qel_EvalFile(interp, Write("empty.qel", "").c_str()), QEL_OK);
    EXPECT_STREQ(interp->resultString, "");
}

TEST_F(EvalFile, ErrorNamesTheFileAndLine) {
    std::string file = Write("e.qel", "set a 1\n\nerror boom\n");
    EXPECT_EQ(Qel_EvalFile(interp, file.c_str()), QEL_ERROR);
    EXPECT_STREQ(interp->resultString, "boom");
    EXPECT_EQ(ErrorInfo(), "boom\n    while executing\n\"error boom\"\n    (file \"" + file +
                               "\" line 3)");
}

TEST_F(EvalFile, LongFileNamesAreCutInTheTrail) {
    std::string sub = MakeDir(std::string(120, 'd'));
    std::string file = Write(std::string(120, 'd') + "/" + std::string(60, 'f'), "error x");
    ASSERT_GT(file.size(), 150u);
    EXPECT_EQ(Qel_EvalFile(interp, file.c_str()), QEL_ERROR);
    // Only the first 150 bytes of the path are kept, while the closing quote and line number still
    // follow.
    std::string tail = "\n    (file \"" + file.substr(0, 150) + "\" line 1)";
    std::string info = ErrorInfo();
    // A shorter trail would make the unsigned subtraction below wrap around and substr throw.
    ASSERT_GE(info.size(), tail.size());
    EXPECT_EQ(info.substr(info.size() - tail.size()), tail);
}

TEST_F(EvalFile, UnreadableFileIsReported) {
    std::string missing = std::string(dir) + "/missing.qel";
    EXPECT_EQ(Qel_EvalFile(interp, missing.c_str()), QEL_ERROR);
    EXPECT_EQ(std::string(interp->resultString),
              "couldn't read file \"" + missing + "\": no such file or directory");
    // The same failure is also expected in a form scripts can parse: the class, the symbolic name,
    // then the message as one list element.
    EXPECT_STREQ(Qel_GetVar(interp, "errorCode", QEL_VAR_GLOBAL),
                 "POSIX ENOENT {no such file or directory}");
}

}  // namespace
