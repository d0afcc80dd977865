// The shell as a user meets it: qelshell run as a process with a script file, with
// commands piped to its standard input, and under a pseudo-terminal as an
// interactive session (prompts, continuation lines, printed results, errors on
// standard error). Each test gets its own HOME, so the start-up file is the test's.
#include "qel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <map>
#include <string>
#include <vector>

namespace {

// Only a guard against a shell that never answers: no test depends on timing.
constexpr int kPatienceMs = 30000;

// The path comes from the build as a macro. Tests also compare it with $argv0, which is the
// program's own path when no script is given.
const std::string kShell = QELSHELL_PATH;

using Env = std::map<std::string, std::string>;

// Environment changes in the child: a value sets the variable, "\x01" unsets it.
const char kUnset[] = "\x01";

// Must run in the forked child, so that the changes reach the shell but not the test process or
// later tests. Variables that env doesn't mention are inherited unchanged.
void ApplyEnv(const Env &env) {
    for (const auto &[name, value] : env) {
        if (value == kUnset) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
    }
}

// Call only in a forked child. It replaces the process and never returns.
[[noreturn]] void ExecShell(const std::string &program, const std::vector<std::string> &args,
                            const Env &env) {
    ApplyEnv(env);
    // The array borrows the strings' own buffers, so program and args must outlive the execv call.
    // The casts only satisfy execv's signature, and the final null pointer marks the end of the
    // list.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which would otherwise run or be flushed twice; 127 is the status shells
    // use for a command that can't be found.
    _exit(127);
}

// Blocks until the child ends, retrying when a signal interrupts the wait. A normal exit gives its
// own code, so "exit 3" gives 3; death by a signal gives 128 plus its number, so SIGKILL (9) gives
// 137.
int ExitStatus(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What one finished run left behind. A status of -1 means that the pipes could not be made and no
// shell was started.
struct Outcome {
    std::string out;
    std::string err;
    int status;
};

// Runs the shell (or a copy of it) with input on a pipe as its standard input;
// returns what it wrote and its exit status.
Outcome RunShell(const std::vector<std::string> &args, const std::string &input, const Env &env,
            const std::string &program = kShell) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {"", "pipe failed", -1};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The originals must go once they are duplicated. If the child kept in[1], it would itself
        // hold its input open and never see the end of it.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        ExecShell(program, args, env);
    }
    // The parent drops the child's ends. While it held out[1] or err[1], reading the other end
    // would never report end of file and the loop below could not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A shell that exits before reading all its input makes the next write fail. With SIGPIPE
    // ignored that is an error return rather than the death of the test process.
    signal(SIGPIPE, SIG_IGN);
    Outcome outcome;
    size_t written = 0;
    int writeFd = in[1];
    // With nothing to send, closing at once lets the shell read end of file straight away.
    if (input.empty()) {
        close(writeFd);
        writeFd = -1;
    }
    bool outOpen = true, errOpen = true;
    // Both outputs are drained in the same loop, so the shell can't get stuck on a full error pipe
    // while the parent waits for standard output, or the reverse.
    while (outOpen || errOpen) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {writeFd, POLLOUT, 0}};
        // The write end is last in the array, so passing a count of 2 leaves it out once it is
        // closed. A time-out or a poll error ends the loop with whatever has been collected.
        if (poll(fds, writeFd >= 0 ? 3 : 2, kPatienceMs) <= 0) break;
        char chunk[4096];
        for (int i = 0; i < 2; i++) {
            // A closed pipe may report POLLHUP without POLLIN. Reading it then returns 0, which is
            // how the stream is marked as ended.
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got <= 0) (i == 0 ? outOpen : errOpen) = false;
            else (i == 0 ? outcome.out : outcome.err).append(chunk, static_cast<size_t>(got));
        }
        // POLLERR is included because it signals that the reader has gone; the write below then
        // fails and the descriptor is closed.
        if (writeFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(writeFd, input.data() + written, input.size() - written);
            if (put > 0) written += static_cast<size_t>(put);
            // Closing after the last byte is what gives the shell its end of input. A short write
            // leaves the descriptor open, and the next round resumes at written.
            if (put <= 0 || written == input.size()) {
                close(writeFd);
                writeFd = -1;
            }
        }
    }
    // Still open only if the loop ended before all the input was sent. It is closed before the
    // wait so that a shell still reading sees end of file.
    if (writeFd >= 0) close(writeFd);
    close(out[0]);
    close(err[0]);
    outcome.status = ExitStatus(pid);
    return outcome;
}

// Whether the terminal echoes what is typed. The shell edits lines only on a
// terminal that echoes; without echo only the shell's own output comes back.
enum class Echo { Off, On };

// An interactive session: the shell's standard input and output are a
// pseudo-terminal, its standard error a separate pipe.
class Terminal {
public:
    Terminal(const std::vector<std::string> &args, const Env &env, Echo echo = Echo::Off) {
        int err[2];
        if (pipe(err) != 0) return;
        termios mode{};
        mode.c_iflag = ICRNL;
        mode.c_cflag = CS8 | CREAD;
        mode.c_lflag = ICANON | ISIG | (echo == Echo::On ? ECHO : 0);
        mode.c_cc[VEOF] = 4;
        mode.c_cc[VINTR] = 3;
        mode.c_cc[VMIN] = 1;
        cfsetispeed(&mode, B38400);
        cfsetospeed(&mode, B38400);
        pid_ = forkpty(&master_, nullptr, &mode, nullptr);
        if (pid_ == 0) {
            dup2(err[1], 2);
            close(err[0]);
            close(err[1]);
            ExecShell(kShell, args, env);
        }
        close(err[1]);
        err_ = err[0];
        fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~Terminal() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            ExitStatus(pid_);
        }
        if (master_ >= 0) close(master_);
        if (err_ >= 0) close(err_);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    void Type(const std::string &text) {
        ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // What the shell writes to the terminal from here up to and including the
    // first occurrence of wanted (everything it wrote before exiting if it never
    // appears).
    std::string ReadUntil(const std::string &wanted) {
        for (;;) {
            size_t at = pending_.find(wanted);
            if (at != std::string::npos) {
                std::string text = pending_.substr(0, at + wanted.size());
                pending_.erase(0, at + wanted.size());
                return text;
            }
            if (!Fill()) return std::exchange(pending_, {});
        }
    }
    // Everything the shell writes to the terminal until it exits.
    std::string ReadToEnd() {
        while (Fill()) {
        }
        return std::exchange(pending_, {});
    }
    // What the shell has written to standard error so far.
    std::string Errors() {
        char chunk[4096];
        ssize_t got;
        while ((got = read(err_, chunk, sizeof chunk)) > 0) {
            errors_.append(chunk, static_cast<size_t>(got));
        }
        return std::exchange(errors_, {});
    }
    int Wait() {
        waited_ = true;
        return ExitStatus(pid_);
    }
    // Stops the shell as Ctrl-Z would, lets another program set the terminal to
    // its usual line-by-line mode, and continues the shell.
    void StopAndContinue() {
        kill(pid_, SIGSTOP);
        int status;
        while (waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
        termios mode;
        tcgetattr(master_, &mode);
        mode.c_lflag |= ICANON | ECHO;
        tcsetattr(master_, TCSANOW, &mode);
        kill(pid_, SIGCONT);
    }
    bool ReadsLineByLine() {
        termios mode;
        return tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON);
    }

private:
    // Waits for output and appends one chunk to pending_. False means a time-out, an error or the
    // end of the session, which callers don't tell apart.
    bool Fill() {
        pollfd fd = {master_, POLLIN, 0};
        if (poll(&fd, 1, kPatienceMs) <= 0) return false;
        char chunk[4096];
        ssize_t got = read(master_, chunk, sizeof chunk);
        if (got <= 0) return false; // EIO once the shell has closed the terminal
        pending_.append(chunk, static_cast<size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    int err_ = -1;
    bool waited_ = false;
    std::string pending_;
    std::string errors_;
};

// Gives each test a fresh home directory and an env that points HOME at it, and removes what Write
// and MakeDir created. Anything a test creates by other means it must remove itself, or the final
// rmdir fails.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so home_ holds the real path only from here on.
        ASSERT_NE(mkdtemp(home_), nullptr);
        env["HOME"] = home_;
    }
    void TearDown() override {
        // Newest first, so a file such as lib/init.qel goes before the directory lib that holds
        // it; std::remove deletes a directory only when it is empty.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) std::remove(it->c_str());
        rmdir(home_);
    }
    // Writes a file in the test's home directory; returns its path.
    std::string Write(const std::string &name, const std::string &text) {
        std::string path = std::string(home_) + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a shell is started.
        std::ofstream(path, std::ios::binary) << text;
        made_.push_back(path);
        return path;
    }
    std::string MakeDir(const std::string &name) {
        std::string path = std::string(home_) + "/" + name;
        mkdir(path.c_str(), 0700);
        made_.push_back(path);
        return path;
    }
    std::string Home() const { return home_; }

    Env env;

private:
    char home_[32] = "/tmp/qelshellXXXXXX";
    std::vector<std::string> made_;
};

// ---- Script files ----------------------------------------------------------

TEST_F(Shell, ScriptGetsItsArguments) {
    // The start-up file must not be read for a script run; its text would show up in the output
    // compared below.
    Write(".qelshrc", "puts {start-up file read}\n");
    std::string script = Write("args.q", "puts \"$argv|$argc|$argv0|$qel_interactive\"\n");
    Outcome run = RunShell({script, "a", "b c"}, "", env);
    // $argv is a list, hence the braces round "b c", and $argc counts the arguments without the
    // script's name.
    EXPECT_EQ(run.out, "a {b c}|2|" + script + "|0\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST_F(Shell, FailingScriptPrintsTheTrailAndExitsWithOne) {
    std::string script = Write("fail.q", "puts before\nerror boom\nputs after\n");
    Outcome run = RunShell({script}, "", env);
    EXPECT_EQ(run.out, "before\n");
    EXPECT_EQ(run.err, "boom\n    while executing\n\"error boom\"\n    (file \"" + script +
                           "\" line 2)\n");
    EXPECT_EQ(run.status, 1);
}

TEST_F(Shell, MissingScriptFileExitsWithOne) {
    std::string script = Home() + "/missing.q";
    Outcome run = RunShell({script}, "", env);
    EXPECT_EQ(run.err, "couldn't read file \"" + script + "\": no such file or directory\n");
    EXPECT_EQ(run.status, 1);
}

TEST_F(Shell, ScriptChoosesItsExitStatus) {
    EXPECT_EQ(RunShell({Write("three.q", "exit 3\nputs unreached\n")}, "", env).status, 3);
    // The result of the last command, 1, is not printed when a script runs.
    Outcome run = RunShell({Write("ok.q", "set x 1\n")}, "", env);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
}

// ---- The program's own options ---------------------------------------------------

TEST_F(Shell, HelpAndVersionAnswerWithoutReadingInput) {
    Outcome help = RunShell({"--help"}, "puts read\n", env);
    EXPECT_EQ(help.out.rfind("Usage: " + kShell + " ?fileName arg ...?\n", 0), 0u) << help.out;
    EXPECT_EQ(help.status, 0);
    Outcome version = RunShell({"--version"}, "puts read\n", env);
    EXPECT_EQ(version.out, "qelshell " QEL_PATCH_LEVEL "\n");
    EXPECT_EQ(version.status, 0);
}

TEST_F(Shell, DashReadsTheScriptFromStandardInput) {
    Write(".qelshrc", "puts {start-up file read}\n");
    Outcome run = RunShell({"-", "a", "b c"},
                           "puts \"$argv|$argc|$argv0|$qel_interactive|[info script]\"\n"
                           "set x 1\nerror boom\nputs after\n", env);
    EXPECT_EQ(run.out, "a {b c}|2|-|0|-\n");
    EXPECT_EQ(run.err, "boom\n    while executing\n\"error boom\"\n    (file \"-\" line 3)\n");
    EXPECT_EQ(run.status, 1);
}

// ---- Standard input that is not a terminal -------------------------------------

TEST_F(Shell, PipedCommandsPrintOnlyOutputAndErrors) {
    // Unlike in a script file, an error prints only its message, the following commands still run
    // and the status stays 0.
    Outcome run = RunShell({}, "set a 5\n\nerror x\nputs \"a is $a\"\n", env);
    EXPECT_EQ(run.out, "a is 5\n");
    EXPECT_EQ(run.err, "x\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(Shell, DashArgumentIsNotAScript) {
    Outcome run = RunShell({"-x", "y"}, "puts \"$argv|$argc|$argv0|$qel_interactive\"\n", env);
    EXPECT_EQ(run.out, "-x y|2|" + kShell + "|0\n");
}

TEST_F(Shell, CommandSpanningLinesIsEvaluatedOnce) {
    // The two-line set is event 1, the first puts 2 and the second puts 3, so the next number is
    // 4. Recording each line separately would give a higher one.
    Outcome run = RunShell({}, "set a {\nb}\nputs \"<$a>\"\nputs [history nextid]\n", env);
    EXPECT_EQ(run.out, "<\nb>\n4\n");
}

TEST_F(Shell, UnfinishedCommandAtEndOfInputIsDropped) {
    Outcome run = RunShell({}, "puts a\nputs {b\n", env);
    EXPECT_EQ(run.out, "a\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST_F(Shell, LastLineNeedsNoNewline) {
    EXPECT_EQ(RunShell({}, "puts a", env).out, "a\n");
}

TEST_F(Shell, StartupFileIsReadBeforeCommands) {
    Write(".qelshrc", "set fromStartup yes\n");
    EXPECT_EQ(RunShell({}, "puts $fromStartup\n", env).out, "yes\n");
}

TEST_F(Shell, FailingStartupFilePrintsOnlyItsMessage) {
    Write(".qelshrc", "set a 1\nerror {bad start-up}\n");
    // The set before the error keeps its effect, so $a is still 1.
    Outcome run = RunShell({}, "puts $a\n", env);
    EXPECT_EQ(run.err, "bad start-up\n");
    EXPECT_EQ(run.out, "1\n");
}

TEST_F(Shell, MissingHomeIsReportedAndTheShellGoesOn) {
    // The start-up file's name begins with "~", so it can't be expanded without HOME.
    env["HOME"] = kUnset;
    Outcome run = RunShell({}, "puts on\n", env);
    EXPECT_EQ(run.err, "couldn't find HOME environment variable to expand path\n");
    EXPECT_EQ(run.out, "on\n");
}

TEST_F(Shell, CommandsAreRecordedInTheHistory) {
    Outcome run = RunShell({}, "set a 1\nputs [history event 1]\n", env);
    EXPECT_EQ(run.out, "set a 1\n");
}

// ---- Library initialisation ---------------------------------------------------

TEST_F(Shell, FreshBuildFindsItsLibraryBesideTheProgram) {
    env["QEL_LIBRARY"] = kUnset;
    Outcome run = RunShell({}, "puts $qel_library\nputs [info procs unknown]\n", env);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string(QEL_BUILD_LIBRARY) + "\nunknown\n");
}

TEST_F(Shell, LibraryDirectoryFromTheEnvironmentComesFirst) {
    std::string dir = MakeDir("lib");
    // Printing fromLibrary later proves both that this init.qel ran and that qel_library was
    // already set when it did.
    Write("lib/init.qel", "set fromLibrary $qel_library\n");
    env["QEL_LIBRARY"] = dir;
    EXPECT_EQ(RunShell({}, "puts $fromLibrary\n", env).out, dir + "\n");
}

TEST_F(Shell, UnusableLibraryIsReportedAndTheShellGoesOn) {
    std::string dir = MakeDir("broken");
    Write("broken/init.qel", "error {not a library}\n");
    env["QEL_LIBRARY"] = dir;
    // The directories around the program are searched too: a copy of it whose
    // tree holds no library finds nothing there.
    MakeDir("bin");
    std::string copy;
    {
        std::ifstream from(kShell, std::ios::binary);
        copy = Write("bin/qelshell", std::string(std::istreambuf_iterator<char>(from), {}));
    }
    chmod(copy.c_str(), 0755);
    std::string lib = Home() + "/lib";
    ASSERT_EQ(symlink(QEL_BUILD_DIR "/lib", lib.c_str()), 0);
    Outcome run = RunShell({}, "puts {still running}\n", env, copy);
    unlink(lib.c_str());
    EXPECT_EQ(run.out, "still running\n");
    // The environment's directory, the default beside the library file (reached
    // through the link), then PREFIX/lib/qelVERSION, a source tree beside PREFIX
    // and PREFIX/library, PREFIX being the copy's tree.
    char *buildLib = realpath(QEL_BUILD_DIR "/lib", nullptr);
    ASSERT_NE(buildLib, nullptr);
    std::string besideLibrary = std::string(buildLib) + "/qel7.6";
    std::free(buildLib);
    std::string candidates = dir + " " + besideLibrary + " " + Home() + "/lib/qel7.6 " +
                             Home().substr(0, Home().rfind('/')) + "/qel7.6b1/library " +
                             Home() + "/library";
    EXPECT_EQ(run.err, "application-specific initialization failed: Can't find a usable "
                       "init.qel in the following directories: \n    " + candidates +
                       "\nThis probably means that Qel wasn't installed properly.\n\n");
    EXPECT_EQ(run.status, 0);
}

// ---- Interactive sessions -------------------------------------------------------

TEST_F(Shell, InteractiveSessionPromptsAndPrintsResults) {
    Terminal term({}, env);
    EXPECT_EQ(term.ReadUntil("% "), "% ");
    term.Type("set a 5\n");
    EXPECT_EQ(term.ReadUntil("% "), "5\n% ");
    term.Type("puts $qel_interactive\n");
    EXPECT_EQ(term.ReadUntil("% "), "1\n% ");
    term.Type("format a%cb 0\n");
    EXPECT_EQ(term.ReadUntil("% "), std::string("a\0b\n% ", 6));
    term.Type("\n");
    EXPECT_EQ(term.ReadUntil("% "), "% ");
    term.Type("error {went wrong}\n");
    EXPECT_EQ(term.ReadUntil("% "), "% ");
    EXPECT_EQ(term.Errors(), "went wrong\n");
    term.Type("\x04");
    EXPECT_EQ(term.ReadToEnd(), "");
    EXPECT_EQ(term.Wait(), 0);
}

TEST_F(Shell, ContinuationLinesGetNoPromptByDefault) {
    Terminal term({}, env);
    EXPECT_EQ(term.ReadUntil("% "), "% ");
    term.Type("set a {\n");
    term.Type("b}\n");
    // The value is a newline and "b". Any prompt for the second line would appear in front of it.
    EXPECT_EQ(term.ReadUntil("% "), "\nb\n% ");
    term.Type("exit 4\n");
    EXPECT_EQ(term.ReadToEnd(), "");
    EXPECT_EQ(term.Wait(), 4);
}

TEST_F(Shell, PromptScriptsReplaceTheDefaults) {
    Write(".qelshrc", "set qel_prompt1 {puts -nonewline {qel> }}\n"
                      "set qel_prompt2 {puts -nonewline {...> }}\n");
    Terminal term({}, env);
    EXPECT_EQ(term.ReadUntil("qel> "), "qel> ");
    term.Type("list a {\n");
    EXPECT_EQ(term.ReadUntil("...> "), "...> ");
    term.Type("b}\n");
    // The list's second element contains a newline, so the printed result keeps its braces.
    EXPECT_EQ(term.ReadUntil("qel> "), "a {\nb}\nqel> ");
    term.Type("\x04");
    EXPECT_EQ(term.Wait(), 0);
}

TEST_F(Shell, FailingPromptScriptFallsBackToTheDefault) {
    Write(".qelshrc", "set qel_prompt1 {error {no prompt}}\n");
    Terminal term({}, env);
    EXPECT_EQ(term.ReadUntil("% "), "% ");
    EXPECT_EQ(term.Errors(), "no prompt\n");
    term.Type("puts $errorInfo\n");
    // Standard error got the message alone, while the full trail, with a line naming the prompt
    // script, is kept in errorInfo.
    EXPECT_EQ(term.ReadUntil("% "),
              "no prompt\n    while executing\n\"error {no prompt}\"\n"
              "    (script that generates prompt)\n% ");
    term.Type("\x04");
    EXPECT_EQ(term.Wait(), 0);
}

TEST_F(Shell, EndOfInputInsideACommandPromptsOnceMore) {
    Write(".qelshrc", "set qel_prompt2 {puts -nonewline {more? }}\n");
    Terminal term({}, env);
    EXPECT_EQ(term.ReadUntil("% "), "% ");
    term.Type("puts {a\n");
    EXPECT_EQ(term.ReadUntil("more? "), "more? ");
    // The unfinished puts is dropped without output or an error status.
    term.Type("\x04");
    EXPECT_EQ(term.ReadToEnd(), "");
    EXPECT_EQ(term.Wait(), 0);
}

TEST_F(Shell, UnknownCommandRunsAProgramInteractively) {
    // A piped run first asks whether the exec command exists, since running programs depends on
    // it.
    if (RunShell({}, "puts [info commands exec]\n", env).out != "exec\n") {
        GTEST_SKIP() << "this build has no exec yet";
    }
    Terminal term({}, env);
    EXPECT_EQ(term.ReadUntil("% "), "% ");
    term.Type("echo hello there\n");
    EXPECT_EQ(term.ReadUntil("% "), "hello there\n% ");
    term.Type("nosuchprogramanywhere\n");
    EXPECT_EQ(term.ReadUntil("% "), "% ");
    EXPECT_EQ(term.Errors(), "invalid command name \"nosuchprogramanywhere\"\n");
    term.Type("\x04");
    EXPECT_EQ(term.Wait(), 0);
}

// ---- Line editing at a terminal that echoes -----------------------------------
// The editor shows what is typed and sets the terminal to end lines in "\r\n", so
// the commands below make results that their own echo cannot contain. Keys are
// typed only once the prompt shows: before it, the terminal is not the editor's.

class LineEditing : public Shell {
protected:
    void SetUp() override {
        if (!QEL_SHELL_EDITS_LINES) GTEST_SKIP() << "this shell was built without libedit";
        Shell::SetUp();
        env["TERM"] = "xterm";
    }
};

TEST_F(LineEditing, ArrowKeysRecallEarlierCommands) {
    Terminal term({}, env, Echo::On);
    term.ReadUntil("% ");
    term.Type("string toupper first\n");
    term.ReadUntil("FIRST\r\n% ");
    term.Type("expr 40+1\n");
    term.ReadUntil("41\r\n% ");
    term.Type("\x1b[A\x1b[A\n"); // two up: the first command again
    term.ReadUntil("FIRST\r\n% ");
    term.Type("\x1b[A\x1b[A\x1b[A\x1b[B\n"); // three up, one down: the second
    term.ReadUntil("41\r\n% ");
    term.Type("\x04");
    EXPECT_EQ(term.Wait(), 0);
    EXPECT_EQ(term.Errors(), "");
}

TEST_F(LineEditing, ContinuationLinesGetADefaultPrompt) {
    Terminal term({}, env, Echo::On);
    term.ReadUntil("% ");
    term.Type("string toupper {a\n");
    term.ReadUntil("\r\n> ");
    term.Type("b}\n");
    term.ReadUntil("A\r\nB\r\n% ");
    term.Type("\x1b[A\n"); // the whole command comes back as one
    term.ReadUntil("A\r\nB\r\n% ");
    term.Type("\x04");
    EXPECT_EQ(term.Wait(), 0);
}

TEST_F(LineEditing, PromptScriptsAreShownByTheEditor) {
    Write(".qelshrc", "set qel_prompt1 {puts -nonewline \"<[incr count]> \"}\nset count 0\n");
    Terminal term({}, env, Echo::On);
    term.ReadUntil("<1> ");
    term.Type("set x 5\n");
    term.ReadUntil("<2> ");
    term.Type("\x04");
    EXPECT_EQ(term.Wait(), 0);
}

TEST_F(LineEditing, CtrlCAtThePromptDropsTheCommandBeingTyped) {
    Terminal term({}, env, Echo::On);
    term.ReadUntil("% ");
    term.Type("set dropped 1");
    term.ReadUntil("1"); // the editor has the keys: the press cannot discard them
    term.Type("\x03");
    term.ReadUntil("% ");
    term.Type("puts {partial\n");
    term.ReadUntil("> ");
    term.Type("\x03");
    term.ReadUntil("% ");
    term.Type("string toupper [info exists dropped]x\n");
    term.ReadUntil("0X\r\n% ");
    term.Type("\x04");
    EXPECT_EQ(term.Wait(), 0);
    EXPECT_EQ(term.Errors(), "");
}

TEST_F(LineEditing, CtrlCInterruptsARunningCommand) {
    Terminal term({}, env, Echo::On);
    term.ReadUntil("% ");
    // Once the editor has ended the line ("\r\n") the press reaches the command.
    term.Type("catch {while 1 {}} message; string toupper \"$message $errorCode\"\n");
    term.ReadUntil("\r\n");
    term.Type("\x03");
    term.ReadUntil("INTERRUPTED SIGINT\r\n% ");
    term.Type("while 1 {}\n");
    term.ReadUntil("\r\n");
    term.Type("\x03");
    term.ReadUntil("% ");
    EXPECT_EQ(term.Errors(), "interrupted\n");
    term.Type("string toupper alive\n");
    term.ReadUntil("ALIVE\r\n% ");
    term.Type("\x04");
    EXPECT_EQ(term.Wait(), 0);
}

// The shell waits in the event loop or sleeps: the press still ends the command.
TEST_F(LineEditing, CtrlCEndsACommandWaitingForEvents) {
    Terminal term({}, env, Echo::On);
    term.ReadUntil("% ");
    // A far-off timer gives vwait something to wait for, so it never ends at once
    // with "would wait forever".
    term.Type("after 10000000 {}\n");
    term.ReadUntil("\r\n% ");
    term.Type("catch {vwait forever} message; string toupper \"$message $errorCode\"\n");
    term.ReadUntil("\r\n");
    term.Type("\x03");
    term.ReadUntil("INTERRUPTED SIGINT\r\n% ");
    for (const char *waiting : {"vwait forever\n", "after 100000\n"}) {
        term.Type(waiting);
        term.ReadUntil("\r\n");
        term.Type("\x03");
        term.ReadUntil("% ");
    }
    EXPECT_EQ(term.Errors(), "interrupted\ninterrupted\n");
    term.Type("after 0 {set fired 1}; vwait fired; string toupper alive$fired\n");
    term.ReadUntil("ALIVE1\r\n% ");
    term.Type("\x04");
    EXPECT_EQ(term.Wait(), 0);
}

// A command blocked reading a channel ends on the press too, and the channel reads on
// afterwards: the terminal itself, and a pipe whose child ignores the press.
TEST_F(LineEditing, CtrlCEndsABlockingRead) {
    Terminal term({}, env, Echo::On);
    term.ReadUntil("% ");
    term.Type("catch {gets stdin} message; string toupper \"$message $errorCode\"\n");
    term.ReadUntil("\r\n");
    term.Type("\x03");
    term.ReadUntil("INTERRUPTED SIGINT\r\n% ");
    term.Type("string toupper [gets stdin]\n");
    term.ReadUntil("\r\n");
    term.Type("typed\n");
    term.ReadUntil("TYPED\r\n% ");
    term.Type("set p [open {|sh -c {trap '' INT; exec sleep 100}}]\n");
    term.ReadUntil("\r\n% ");
    term.Type("catch {read $p} message; string toupper \"$message $errorCode\"\n");
    term.ReadUntil("\r\n");
    term.Type("\x03");
    term.ReadUntil("INTERRUPTED SIGINT\r\n% ");
    term.Type("exec kill [pid $p]; catch {close $p}; string toupper closed\n");
    term.ReadUntil("CLOSED\r\n% ");
    term.Type("\x04");
    EXPECT_EQ(term.Wait(), 0);
    EXPECT_EQ(term.Errors(), "");
}

TEST_F(LineEditing, ContinuingAfterAStopTakesTheTerminalBack) {
    Terminal term({}, env, Echo::On);
    term.ReadUntil("% ");
    term.Type("expr 6");
    term.ReadUntil("6");
    term.StopAndContinue();
    term.ReadUntil("% expr 6"); // the line drawn again
    EXPECT_FALSE(term.ReadsLineByLine());
    term.Type("*7\n");
    term.ReadUntil("42\r\n% ");
    term.Type("\x04");
    EXPECT_EQ(term.Wait(), 0);
}

TEST_F(LineEditing, TabCompletesCommandAndVariableNames) {
    Terminal term({}, env, Echo::On);
    term.ReadUntil("% ");
    term.Type("lsor\t{b a}\n");
    term.ReadUntil("a b\r\n% ");
    term.Type("set longVariableName 7\n");
    term.ReadUntil("7\r\n% ");
    term.Type("expr $longV\t*6\n");
    term.ReadUntil("42\r\n% ");
    term.Type("\x04");
    EXPECT_EQ(term.Wait(), 0);
    EXPECT_EQ(term.Errors(), "");
}

TEST_F(Shell, UnknownCommandIsAnErrorOutsideInteractiveUse) {
    // The same echo that runs as a program in an interactive session is an error here.
    Outcome run = RunShell({}, "echo hello\n", env);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "invalid command name \"echo\"\n");
}

}  // namespace
