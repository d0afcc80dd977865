// Pipelines and processes: building pipelines through the C interface, the caller's
// pipe ends and error file, waiting and detaching, and the two guarantees every path
// keeps: no child is left unreaped and no descriptor is left open or inherited.
#include "qel.h"
#include "process/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::set<int> OpenDescriptors() {
    std::set<int> fds;
    DIR *dir = opendir("/proc/self/fd");
    int own = dirfd(dir);
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        int fd = std::stoi(entry->d_name);
        if (fd != own) fds.insert(fd);
    }
    closedir(dir);
    return fds;
}

// True when this process has no child at all, running or ended.
bool NoChildren() {
    int status;
    return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

// Blocks until the child has ended, leaving it to be collected by someone else.
void AwaitEnd(int pid) {
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
}

// Lets the library collect its detached children as they end, until none is left;
// stops at an ended child that a reap leaves behind (one the library forgot).
void CollectDetached() {
    while (!NoChildren()) {
        siginfo_t info = {};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        Qel_ReapDetachedProcs();
        siginfo_t again = {};
        waitid(P_PID, static_cast<id_t>(info.si_pid), &again, WEXITED | WNOWAIT | WNOHANG);
        if (again.si_pid != 0) return;
    }
}

int Fd(Qel_File file) { return static_cast<int>(Qel_GetFileInfo(file, nullptr)); }

std::string ReadAll(int fd) {
    std::string text;
    char buffer[512];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
    return text;
}

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        interp = Qel_CreateInterp();
        ASSERT_TRUE(NoChildren());
        // The pipe that wakes waits for asynchronous handlers is process-wide and
        // opened with the first handler: open it before counting.
        Qel_AsyncDelete(Qel_AsyncCreate([](void *, Qel_Interp *, int code) { return code; },
                                        nullptr));
        before = OpenDescriptors();
    }
    void TearDown() override {
        Qel_DeleteInterp(interp);
        EXPECT_EQ(OpenDescriptors(), before);
    }

    int Eval(const std::string &script) {
        int code = Qel_Eval(interp, script.c_str());
        result = interp->resultString;
        return code;
    }

    // Builds a pipeline from words with every caller end asked for.
    int Create(std::vector<const char *> words, int **pids, Qel_File *in, Qel_File *out,
               Qel_File *err) {
        return QelCreatePipeline(interp, static_cast<int>(words.size()), words.data(), nullptr,
                                 pids, in, out, err);
    }

    Qel_Interp *interp = nullptr;
    std::string result;
    std::set<int> before;
};

TEST_F(PipelineTest, CallerEndsCarryInputOutputAndErrors) {
    int *pids;
    Qel_File in, out, err;
    ASSERT_EQ(Create({"tr", "a-z", "A-Z", "|", "sh", "-c", "cat; echo done >&2"}, &pids, &in,
                     &out, &err),
              2);
    ASSERT_TRUE(in && out && err);
    ASSERT_EQ(write(Fd(in), "through\n", 8), 8);
    QelClosePipeFile(in);
    EXPECT_EQ(ReadAll(Fd(out)), "THROUGH\n");
    QelClosePipeFile(out);
    int fd = Fd(err);
    Qel_Channel errors = Qel_MakeFileChannel(fd, fd, QEL_MASK_READ);
    EXPECT_EQ(QelCleanupChildren(interp, 2, pids, errors), QEL_ERROR);
    EXPECT_STREQ(interp->resultString, "done\n");
    QelFree(pids);
    EXPECT_TRUE(NoChildren());
}

TEST_F(PipelineTest, RedirectedStreamsGiveNoCallerEnds) {
    int *pids;
    Qel_File in, out, err;
    ASSERT_EQ(Create({"cat", "<<", "text", ">&", "/dev/null"}, &pids, &in, &out, &err), 1);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(QelCleanupChildren(interp, 1, pids, nullptr), QEL_OK);
    QelFree(pids);
}

TEST_F(PipelineTest, DescriptorFormHandsBackNamelessErrorFile) {
    int *pids;
    int in, out, err;
    std::vector<const char *> words = {"sh", "-c", "echo out; echo err >&2"};
    ASSERT_EQ(Qel_CreatePipeline(interp, 3, words.data(), &pids, &in, &out, &err), 1);
    EXPECT_GE(in, 0);
    close(in);
    EXPECT_EQ(ReadAll(out), "out\n");
    close(out);
    EXPECT_EQ(Qel_WaitPid(pids[0], nullptr, 0), pids[0]);
    QelFree(pids);
    // The caller owns the error file outright: its name is gone already.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", err);
    char target[512] = {};
    ASSERT_GT(readlink(link, target, sizeof target - 1), 0);
    EXPECT_NE(std::strstr(target, "(deleted)"), nullptr) << target;
    lseek(err, 0, SEEK_SET);
    EXPECT_EQ(ReadAll(err), "err\n");
    close(err);
}

TEST_F(PipelineTest, FailuresLeaveOutParametersEmpty) {
    struct Case {
        std::vector<const char *> words;
        const char *message;
    } cases[] = {
        {{"echo", "a", "|", "nosuch"}, "couldn't execute \"nosuch\": no such file or directory"},
        {{"/dev/null"}, "couldn't execute \"/dev/null\": permission denied"},
        {{"cat", "<", "/nonexistent/file"},
         "couldn't read file \"/nonexistent/file\": no such file or directory"},
        {{"|", "cat"}, "illegal use of | or |& in command"},
        {{">@", "nosuch", "echo"}, "can not find channel named \"nosuch\""},
        {{"2>", "/dev/null"}, "didn't specify command to execute"},
    };
    for (const Case &c : cases) {
        int *pids = reinterpret_cast<int *>(1);
        Qel_File in = reinterpret_cast<Qel_File>(1), out = in, err = in;
        Qel_ResetResult(interp);
        EXPECT_EQ(Create(c.words, &pids, &in, &out, &err), -1) << c.message;
        EXPECT_STREQ(interp->resultString, c.message);
        EXPECT_EQ(pids, nullptr);
        EXPECT_EQ(in, nullptr);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(err, nullptr);
    }
    // "echo" was started before "nosuch" failed; it was detached, and ends as soon as
    // it writes into the pipe nobody reads.
    CollectDetached();
    EXPECT_TRUE(NoChildren());
}

TEST_F(PipelineTest, DetachedProcessesAreReapedOnceEnded) {
    int *pids;
    Qel_File in;
    ASSERT_EQ(Create({"cat", ">@", "stderr"}, &pids, &in, nullptr, nullptr), 1);
    int pid = pids[0];
    Qel_DetachPids(1, pids);
    QelFree(pids);
    Qel_ReapDetachedProcs();
    int status;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "still running, still a child";
    QelClosePipeFile(in); // cat sees end of file and ends
    AwaitEnd(pid);
    Qel_ReapDetachedProcs();
    EXPECT_TRUE(NoChildren());
}

TEST_F(PipelineTest, CleanupWithoutInterpreterStillWaitsAndCloses) {
    int *pids;
    Qel_File err;
    ASSERT_EQ(Create({"sh", "-c", "echo lost >&2; exit 3"}, &pids, nullptr, nullptr, &err), 1);
    int fd = Fd(err);
    Qel_Channel errors = Qel_MakeFileChannel(fd, fd, QEL_MASK_READ);
    EXPECT_EQ(QelCleanupChildren(nullptr, 1, pids, errors), QEL_ERROR);
    QelFree(pids);
    EXPECT_TRUE(NoChildren());
}

TEST_F(PipelineTest, WaitingForAStrangerReportsTheLoss) {
    EXPECT_EQ(Qel_WaitPid(getpid(), nullptr, 0), -1);
    EXPECT_EQ(errno, ECHILD);
    int stranger = getpid();
    EXPECT_EQ(QelCleanupChildren(interp, 1, &stranger, nullptr), QEL_ERROR);
    EXPECT_STREQ(interp->resultString,
                 "error waiting for process to exit: child process lost (is SIGCHLD ignored "
                 "or trapped?)");
    EXPECT_STREQ(Qel_GetVar(interp, "errorCode", QEL_VAR_GLOBAL),
                 "POSIX ECHILD {no children}");
}

TEST_F(PipelineTest, CommandChannelOwnsItsProcesses) {
    std::vector<const char *> words = {"echo", "a", "|", "cat"};
    Qel_Channel chan = Qel_OpenCommandChannel(interp, 4, words.data(),
                                              QEL_STD_OUTPUT | QEL_STD_ERROR);
    ASSERT_NE(chan, nullptr);
    EXPECT_STREQ(Qel_GetChannelType(chan)->driverName, "pipe");
    EXPECT_NE(Qel_GetChannelFile(chan, QEL_MASK_READ), nullptr);
    EXPECT_EQ(Qel_GetChannelFile(chan, QEL_MASK_WRITE), nullptr);
    char text[8] = {};
    EXPECT_EQ(Qel_Read(chan, text, sizeof text - 1), 2);
    EXPECT_STREQ(text, "a\n");
    EXPECT_EQ(Qel_Close(interp, chan), QEL_OK);
    EXPECT_TRUE(NoChildren());
}

TEST_F(PipelineTest, EnforcedModeRefusesRedirectedStreams) {
    std::vector<const char *> words = {"cat", "<<", "x", ">", "/dev/null"};
    EXPECT_EQ(Qel_OpenCommandChannel(interp, 5, words.data(),
                                     QEL_STD_INPUT | QEL_STD_ERROR | QEL_ENFORCE_MODE),
              nullptr);
    EXPECT_STREQ(interp->resultString,
                 "can't write input to command: standard input was redirected");
    // The refused pipeline's process was detached and is collected by a later reap.
    CollectDetached();
    EXPECT_TRUE(NoChildren());
}

// Every way a script runs children ends with all of them collected and every
// descriptor the library made for them closed (TearDown compares the descriptors).
TEST_F(PipelineTest, ScriptsLeaveNoChildrenAndNoDescriptors) {
    const char *scripts[] = {
        "exec echo a | tr a b | cat",
        "catch {exec nosuch}",
        "catch {exec /dev/null}",
        "catch {exec echo a | /dev/null}",
        "catch {exec echo a | nosuch | cat}",
        "catch {exec sh -c {exit 3}}",
        "catch {exec sh -c {echo e >&2}}",
        "catch {exec sh -c {kill -9 $$}}",
        "exec cat << value",
        "catch {exec cat < /nonexistent}",
        "catch {exec echo | }",
        "set f [open {|yes}]; gets $f; catch {close $f}",
        "set f [open {|cat} r+]; puts $f x; flush $f; gets $f; close $f",
        "set f [open {|cat} w]; close $f",
        "catch {open {|echo hi >/dev/null}}",
        "set f [open {|sh -c {exit 2}}]; catch {close $f}",
    };
    for (const char *script : scripts) {
        EXPECT_EQ(Eval(script), QEL_OK) << script << ": " << result;
        // Processes of failed pipelines were detached; reaps collect them.
        CollectDetached();
        EXPECT_TRUE(NoChildren()) << script;
    }
}

TEST_F(PipelineTest, ChildrenInheritOnlyTheirStreams) {
    ASSERT_EQ(Eval("set f [open /dev/null w]; set p [open {|cat} r+]; list $f $p"), QEL_OK);
    std::set<int> library;
    for (const char *name : {"f", "p"}) {
        int mode;
        Qel_Channel chan = Qel_GetChannel(interp, Qel_GetVar(interp, name, 0), &mode);
        ASSERT_NE(chan, nullptr);
        for (int direction : {QEL_MASK_READ, QEL_MASK_WRITE}) {
            if (Qel_File file = Qel_GetChannelFile(chan, direction)) library.insert(Fd(file));
        }
    }
    ASSERT_EQ(library.size(), 3u);
    ASSERT_EQ(Eval("exec sh -c {ls /proc/$$/fd}"), QEL_OK) << result;
    std::set<int> inherited;
    std::istringstream listing(result);
    for (int fd; listing >> fd;) inherited.insert(fd);
    for (int fd : library) EXPECT_EQ(inherited.count(fd), 0u) << fd << " in " << result;
    // Beyond the three streams only what this process opened without close-on-exec
    // (the test host's own descriptors) may pass, and the one ls holds.
    std::set<int> allowed = {0, 1, 2};
    for (int fd : OpenDescriptors()) {
        if (!(fcntl(fd, F_GETFD) & FD_CLOEXEC)) allowed.insert(fd);
    }
    int extra = 0;
    for (int fd : inherited) extra += allowed.count(fd) ? 0 : 1;
    EXPECT_LE(extra, 1) << result;
    ASSERT_EQ(Eval("close $f; close $p"), QEL_OK) << result;
}

}  // namespace
