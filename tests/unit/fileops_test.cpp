// The file-system side of file rename, copy and delete and of glob, where C sets the
// scene more easily than a script: symbolic-link traps, moves across devices,
// copies that fail half-way, read-only files, deep patterns. ctest runs this file
// twice, as it is and with QEL_PLATFORM=os2, where every name is written in drive
// syntax ("c:/tmp/...").
#include "qel.h"
#include "files/files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Only the exact value "os2" selects drive syntax; an unset variable or any other value leaves
// names as the host writes them.
bool Os2Profile() {
    const char *wanted = std::getenv("QEL_PLATFORM");
    return wanted != nullptr && std::strcmp(wanted, "os2") == 0;
}

// A host path as a script writes it under the profile in force.
std::string Script(const std::string &path) { return Os2Profile() ? "c:" + path : path; }

// mkdtemp overwrites the six X's in the string's own buffer, so pattern ends up holding the real
// name. Failure gives an empty string. The parent decides which file system the directory lies on.
std::string MakeTempDir(const char *parent) {
    std::string pattern = std::string(parent) + "/qel-fileops-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the next step. A failed open goes unreported, and missing parent directories are not
// made.
void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened reads as an empty string, so a match with non-empty text also shows
// that the file exists.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names in a directory, sorted.
std::string Listing(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so the names are sorted to allow comparison with a
    // fixed string. Names "b" and "a" give "a b"; an empty directory gives "".
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string &name : names) joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

// Gives each test its own interpreter and temporary directory. Host calls take names from Path and
// scripts take them from Name; the two differ under the os2 profile, where Name puts "c:" in
// front.
class FileOps : public ::testing::Test {
protected:
    void SetUp() override {
        interp = Qel_CreateInterp();
        dir = MakeTempDir("/tmp");
        // With an empty dir, Path("file") would be "/file", at the root of the host. The fatal
        // assertion keeps the test body from running; TearDown still runs.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        Qel_DeleteInterp(interp);
        std::error_code ignored;
        // remove_all removes links without following them, and the error_code form reports trouble
        // without throwing.
        fs::remove_all(dir, ignored);
    }

    // Evaluates script; the result, prefixed "ERROR: " when it failed.
    std::string Eval(const std::string &script) {
        // The result is copied into a string of its own, so it outlasts the next evaluation. The
        // prefix lets one comparison check both the return code and the text.
        int code = Qel_Eval(interp, script.c_str());
        std::string result = interp->resultString;
        return code == QEL_OK ? result : "ERROR: " + result;
    }

    std::string Path(const std::string &name) const { return dir + "/" + name; }
    std::string Name(const std::string &name) const { return Script(Path(name)); }

    Qel_Interp *interp = nullptr;
    std::string dir;
};

// A tree whose links lead outside it: to a directory, to a file, and nowhere.
TEST_F(FileOps, DeleteForceNeverFollowsLinksOutOfTheTree) {
    fs::create_directories(Path("outside/keep"));
    WriteFile(Path("outside/keep/file"), "kept");
    WriteFile(Path("outside/file"), "kept");
    fs::create_directories(Path("tree/sub"));
    WriteFile(Path("tree/sub/file"), "gone");
    fs::create_directory_symlink(Path("outside"), Path("tree/linkdir"));
    // A second link one level down checks the recursive part of the deletion as well as the top of
    // the tree.
    fs::create_directory_symlink(Path("outside"), Path("tree/sub/linkdir"));
    fs::create_symlink(Path("outside/file"), Path("tree/linkfile"));
    fs::create_symlink(Path("nowhere"), Path("tree/dangling"));

    EXPECT_EQ(Eval("file delete -force " + Name("tree")), "");
    // symlink_status looks at the entry itself. A plain exists follows links and would also report
    // a dangling link as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("tree"))));
    EXPECT_EQ(ReadFile(Path("outside/keep/file")), "kept");
    EXPECT_EQ(ReadFile(Path("outside/file")), "kept");
    EXPECT_EQ(Listing(Path("outside")), "file keep");
}

TEST_F(FileOps, DeleteOfALinkRemovesOnlyTheLink) {
    fs::create_directories(Path("target"));
    WriteFile(Path("target/file"), "kept");
    fs::create_directory_symlink(Path("target"), Path("link"));
    fs::create_symlink(Path("nowhere"), Path("dangling"));

    // No -force is given although one link leads to a directory that isn't empty: what counts is
    // the link, not what it points to. The dangling link must go too, though its target can't be
    // found.
    EXPECT_EQ(Eval("file delete " + Name("link") + " " + Name("dangling")), "");
    EXPECT_EQ(Listing(dir), "target");
    EXPECT_EQ(ReadFile(Path("target/file")), "kept");
}

TEST_F(FileOps, CopyTreeCopiesLinksAsLinks) {
    fs::create_directories(Path("tree/sub"));
    WriteFile(Path("tree/sub/file"), "data");
    fs::create_directory_symlink(".", Path("tree/loop")); // would never end if followed
    fs::create_symlink("sub/file", Path("tree/relative"));
    ASSERT_EQ(mkfifo(Path("tree/fifo").c_str(), 0640), 0); // would block if read

    EXPECT_EQ(Eval("file copy " + Name("tree") + " " + Name("copy")), "");
    EXPECT_EQ(Listing(Path("copy")), "fifo loop relative sub");
    // read_symlink returns the stored text, so this shows that "." was copied as written and not
    // turned into a full path.
    EXPECT_EQ(fs::read_symlink(Path("copy/loop")), ".");
    EXPECT_EQ(fs::read_symlink(Path("copy/relative")), "sub/file");
    EXPECT_EQ(ReadFile(Path("copy/sub/file")), "data");
    EXPECT_TRUE(fs::is_fifo(Path("copy/fifo")));
    // The mode is compared with the source and not with 0640, because the umask may have cleared
    // bits when mkfifo made the pipe. With umask 077 both sides are 0600.
    EXPECT_EQ(fs::status(Path("copy/fifo")).permissions(), fs::status(Path("tree/fifo")).permissions());
}

TEST_F(FileOps, CopyTreeKeepsReadOnlyDirectories) {
    fs::create_directories(Path("tree/locked"));
    WriteFile(Path("tree/locked/file"), "data");
    // For an ordinary user a directory of mode 0555 takes no new entries, so the copy has to
    // receive its file before it gets its final mode. Root is not held back by the mode.
    chmod(Path("tree/locked").c_str(), 0555);

    EXPECT_EQ(Eval("file copy " + Name("tree") + " " + Name("copy")), "");
    EXPECT_EQ(ReadFile(Path("copy/locked/file")), "data");
    struct stat status;
    ASSERT_EQ(stat(Path("copy/locked").c_str(), &status), 0);
    // The mask drops the file type bits from st_mode and leaves the permission, set-id and sticky
    // bits.
    EXPECT_EQ(status.st_mode & 07777, 0555u);
    // Write permission has to come back on both directories, or an ordinary user's TearDown could
    // not remove the files inside them.
    chmod(Path("tree/locked").c_str(), 0755);
    chmod(Path("copy/locked").c_str(), 0755);
}

TEST_F(FileOps, CopyIntoALinkedTargetDoesNotWriteThroughIt) {
    fs::create_directories(Path("tree/sub"));
    WriteFile(Path("tree/sub/file"), "new");
    fs::create_directories(Path("outside"));
    WriteFile(Path("outside/file"), "kept");
    // Since copy exists as a directory, the tree goes to copy/tree, where sub is already a link to
    // outside. Following that link would replace outside/file with "new".
    fs::create_directories(Path("copy/tree"));
    fs::create_directory_symlink(Path("outside"), Path("copy/tree/sub"));

    EXPECT_EQ(Eval("file copy -force " + Name("tree") + " " + Name("copy")),
              "ERROR: error copying \"" + Name("tree") + "\" to \"" + Name("copy/tree") +
                  "\" : not a directory");
    EXPECT_EQ(ReadFile(Path("outside/file")), "kept");
}

TEST_F(FileOps, CopyOntoALinkToADirectoryIsRefused) {
    WriteFile(Path("file"), "data");
    fs::create_directories(Path("target"));
    fs::create_directories(Path("into"));
    fs::create_directory_symlink(Path("target"), Path("into/file"));

    // The target becomes into/file, a link to a directory. It counts as a directory here, so
    // -force does not let a plain file replace it, and the link stays.
    EXPECT_EQ(Eval("file copy -force " + Name("file") + " " + Name("into")),
              "ERROR: can't overwrite directory \"" + Name("into/file") +
                  "\" with non-directory \"" + Name("file") + "\"");
    EXPECT_TRUE(fs::is_symlink(Path("into/file")));
}

// Moves between two file systems: /dev/shm is a memory file system on this host.
class CrossDevice : public FileOps {
protected:
    void SetUp() override {
        // The base class goes first because the device comparison needs dir.
        FileOps::SetUp();
        struct stat here, there;
        // Different st_dev values mean different file systems, between which the host's rename
        // call fails and the data has to be copied. On a single file system these tests would not
        // reach that path.
        if (stat("/dev/shm", &there) != 0 || stat(dir.c_str(), &here) != 0 ||
            here.st_dev == there.st_dev) {
            GTEST_SKIP() << "no second file system";
        }
        other = MakeTempDir("/dev/shm");
        ASSERT_FALSE(other.empty());
    }
    void TearDown() override {
        std::error_code ignored;
        // After a skip in SetUp, TearDown still runs with other empty, hence the test before
        // removal.
        if (!other.empty()) fs::remove_all(other, ignored);
        FileOps::TearDown();
    }

    std::string Other(const std::string &name) const { return Script(other + "/" + name); }

    std::string other;
};

TEST_F(CrossDevice, RenameMovesAFile) {
    WriteFile(Path("file"), "data");
    // chmod ignores the umask, so the source has exactly 0640 and the moved file can be compared
    // with fixed permissions.
    chmod(Path("file").c_str(), 0640);

    EXPECT_EQ(Eval("file rename " + Name("file") + " " + Other("file")), "");
    EXPECT_FALSE(fs::exists(Path("file")));
    EXPECT_EQ(ReadFile(other + "/file"), "data");
    EXPECT_EQ(fs::status(other + "/file").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(CrossDevice, RenameMovesATreeWithItsLinks) {
    fs::create_directories(Path("tree/sub"));
    WriteFile(Path("tree/sub/file"), "data");
    fs::create_symlink("sub/file", Path("tree/link"));

    EXPECT_EQ(Eval("file rename " + Name("tree") + " " + Other("tree")), "");
    EXPECT_FALSE(fs::exists(Path("tree")));
    EXPECT_EQ(ReadFile(other + "/tree/sub/file"), "data");
    // The relative text is kept, so the link now leads to sub/file within the moved tree.
    EXPECT_EQ(fs::read_symlink(other + "/tree/link"), "sub/file");
}

TEST_F(CrossDevice, RenameRefusesAnExistingTarget) {
    WriteFile(Path("file"), "new");
    WriteFile(other + "/file", "old");

    EXPECT_EQ(Eval("file rename " + Name("file") + " " + Other("file")),
              "ERROR: can't overwrite file \"" + Other("file") + "\"");
    // This second command also relies on the refused one having left the source in place.
    EXPECT_EQ(Eval("file rename -force " + Name("file") + " " + Other("file")), "");
    EXPECT_EQ(ReadFile(other + "/file"), "new");
    EXPECT_FALSE(fs::exists(Path("file")));
}

TEST_F(CrossDevice, RenameMovesALinkItself) {
    // The link's target doesn't exist, so a move that followed the link would find nothing to
    // copy.
    fs::create_symlink("somewhere", Path("link"));

    EXPECT_EQ(Eval("file rename " + Name("link") + " " + Other("link")), "");
    EXPECT_EQ(fs::read_symlink(other + "/link"), "somewhere");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("link"))));
}

// Writes past a small file-size limit fail with EFBIG, half-way through a copy.
class SizeLimit {
public:
    // The limit holds for the whole process. By default SIGXFSZ would end it at the first write
    // past the limit, so the signal is ignored before the limit is set; the write then returns an
    // error instead.
    explicit SizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        oldHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved;
        // Only the soft limit is lowered. An ordinary process can't raise a hard limit again, and
        // the destructor could not restore it.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~SizeLimit() {
        // The limit is lifted before the old handler returns, so the low limit is never in force
        // together with the signal's default action.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);
    }

private:
    struct rlimit saved;
    sighandler_t oldHandler;
};

TEST_F(FileOps, FailedCopyLeavesNoTarget) {
    // The source must be written before the limit applies. Of its 200000 bytes 65536 fit, so the
    // copy fails with a partial target already written.
    WriteFile(Path("big"), std::string(200000, 'x'));
    std::string result;
    {
        // The inner block ends the limit before the checks, so that the test's own output is not
        // cut short by it.
        SizeLimit limit(65536);
        result = Eval("file copy " + Name("big") + " " + Name("copy"));
    }
    EXPECT_EQ(result, "ERROR: error copying \"" + Name("big") + "\" to \"" + Name("copy") +
                          "\" : file too large");
    // Listing the whole directory would also reveal a helper file left under another name.
    EXPECT_EQ(Listing(dir), "big");
}

TEST_F(FileOps, FailedForcedCopyKeepsTheOldTarget) {
    WriteFile(Path("big"), std::string(200000, 'x'));
    WriteFile(Path("copy"), "old");
    std::string result;
    {
        SizeLimit limit(65536);
        result = Eval("file copy -force " + Name("big") + " " + Name("copy"));
    }
    // The first 20 characters are exactly "ERROR: error copying"; the rest of the message is left
    // unchecked here.
    EXPECT_EQ(result.substr(0, 20), "ERROR: error copying");
    EXPECT_EQ(ReadFile(Path("copy")), "old");
    EXPECT_EQ(Listing(dir), "big copy");
}

TEST_F(FileOps, FailedTreeCopyLeavesNoTree) {
    fs::create_directories(Path("tree/a"));
    // This file fits within the limit, so part of the tree may already be copied when big fails.
    // That part has to be removed as well.
    WriteFile(Path("tree/a/small"), "data");
    WriteFile(Path("tree/big"), std::string(200000, 'x'));
    std::string result;
    {
        SizeLimit limit(65536);
        result = Eval("file copy " + Name("tree") + " " + Name("copy"));
    }
    EXPECT_EQ(result, "ERROR: error copying \"" + Name("tree") + "\" to \"" + Name("copy") +
                          "\" : file too large");
    EXPECT_EQ(Listing(dir), "tree");
}

TEST_F(FileOps, FailedMoveAcrossDevicesKeepsTheSource) {
    struct stat here, there;
    if (stat("/dev/shm", &there) != 0 || stat(dir.c_str(), &here) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system";
    }
    std::string other = MakeTempDir("/dev/shm");
    WriteFile(Path("big"), std::string(200000, 'x'));
    std::string result;
    {
        SizeLimit limit(65536);
        result = Eval("file rename " + Name("big") + " " + Script(other + "/big"));
    }
    // The failure comes while data is being copied, yet the message speaks of renaming, the
    // operation the script asked for.
    EXPECT_EQ(result, "ERROR: error renaming \"" + Name("big") + "\" to \"" +
                          Script(other + "/big") + "\" : file too large");
    EXPECT_EQ(ReadFile(Path("big")).size(), 200000u);
    EXPECT_EQ(Listing(other), "");
    // TearDown of this fixture knows only dir, so the second directory is removed here.
    fs::remove_all(other);
}

// root may write anything, so the read-only refusal is checked as an ordinary user,
// in a child process.
TEST_F(FileOps, DeleteRefusesReadOnlyFilesWithoutForce) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because after setuid the process may no longer change it.
        // Exit code 2 means the user could not be changed, 3 no temporary directory, 1 a failed
        // check and 0 success.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        // mkdtemp makes directories with mode 0700, so a child that gave up root can't use the
        // fixture's dir and needs one of its own.
        std::string own = MakeTempDir("/tmp");
        if (own.empty()) _exit(3);
        WriteFile(own + "/ro", "data");
        chmod((own + "/ro").c_str(), 0444);
        Qel_Interp *childInterp = Qel_CreateInterp();
        std::string name = Script(own + "/ro");
        int refused = Qel_Eval(childInterp, ("file delete " + name).c_str());
        // The message is compared at once, because the next evaluation replaces the result.
        bool message = std::string(childInterp->resultString) ==
                       "can't remove read-only file \"" + name + "\" must specify -force";
        int forced = Qel_Eval(childInterp, ("file delete -force " + name).c_str());
        bool gone = access((own + "/ro").c_str(), F_OK) != 0;
        Qel_DeleteInterp(childInterp);
        rmdir(own.c_str());
        // _exit ends the child without returning to the test runner, which would otherwise go on
        // in both processes. The exit code carries the outcome to the parent.
        _exit(refused == QEL_ERROR && message && forced == QEL_OK && gone ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become an ordinary user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The host has symbolic links: lstat and readlink see the link, the rest its target.
TEST_F(FileOps, LinksSeenByLstatAndReadlink) {
    WriteFile(Path("file"), "eight ch");
    fs::create_symlink("file", Path("link"));

    EXPECT_EQ(Eval("file readlink " + Name("link")), "file");
    EXPECT_EQ(Eval("file type " + Name("link")), "file");
    EXPECT_EQ(Eval("file size " + Name("link")), "8");
    // The size 4 is the length of the link's text, "file"; the size 8 below is that of the content
    // "eight ch".
    EXPECT_EQ(Eval("file lstat " + Name("link") + " v; list $v(type) $v(size)"), "unknown 4");
    EXPECT_EQ(Eval("file stat " + Name("link") + " v; list $v(type) $v(size)"), "file 8");
    EXPECT_EQ(Eval("file readlink " + Name("file")),
              "ERROR: couldn't readlink \"" + Name("file") + "\": invalid argument");
}

TEST_F(FileOps, RenameIntoADirectoryKeepsEarlierPairs) {
    WriteFile(Path("a"), "a");
    WriteFile(Path("b"), "b");
    fs::create_directories(Path("into/b"));

    // The pairs are handled in order: a has already moved when b meets the directory into/b. The
    // error stops the command but does not bring a back.
    EXPECT_EQ(Eval("file rename " + Name("a") + " " + Name("b") + " " + Name("into")),
              "ERROR: can't overwrite directory \"" + Name("into/b") + "\" with non-directory \"" +
                  Name("b") + "\"");
    EXPECT_EQ(Listing(Path("into")), "a b");
    EXPECT_EQ(Listing(dir), "b into");
}

TEST_F(FileOps, GlobListsDirectoriesFoundThroughLinks) {
    fs::create_directories(Path("real/x"));
    fs::create_directory_symlink(Path("real"), Path("link"));
    WriteFile(Path("file"), "");

    // Both link/x and real/x are found, while the plain file matches "*" but has nothing beneath
    // it. lsort makes the order fixed.
    EXPECT_EQ(Eval("lsort [glob " + Name("*/x") + "]"), Name("link/x") + " " + Name("real/x"));
}

// Braces nested 50000 deep, and a pattern of 50000 elements, take heap, not stack.
TEST_F(FileOps, GlobDeepPatterns) {
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::string deep = std::string(50000, '{') + "a" + std::string(50000, '}');
    Qel_DString head;
    Qel_DStringInit(&head);
    // Nothing named "a" exists yet, and the call still returns QEL_OK with an empty result. The
    // error for a pattern without matches shows up in the glob command, not here.
    EXPECT_EQ(QelDoGlob(interp, Os2Profile() ? "/\\:" : "/", &head, deep.c_str()), QEL_OK);
    EXPECT_STREQ(interp->resultString, "");
    WriteFile(Path("a"), "");
    EXPECT_EQ(QelDoGlob(interp, Os2Profile() ? "/\\:" : "/", &head, deep.c_str()), QEL_OK);
    EXPECT_STREQ(interp->resultString, "a");
    Qel_DStringFree(&head);
    Qel_ResetResult(interp);

    std::string longPattern;
    for (int i = 0; i < 50000; i++) longPattern += "x*/";
    EXPECT_EQ(Eval("glob -nocomplain " + longPattern), "");
    std::string literal;
    for (int i = 0; i < 50000; i++) literal += "x/";
    EXPECT_EQ(Eval("glob -nocomplain " + literal), "");
    // The working directory belongs to the whole process. Leaving dir keeps later tests from
    // starting in a directory that TearDown has removed.
    ASSERT_EQ(chdir("/"), 0);
}

// "c:" alone names the drive's current directory in drive syntax; elsewhere it is
// just the start of a name.
TEST_F(FileOps, DriveRelativeNames) {
    ASSERT_EQ(chdir(dir.c_str()), 0);
    WriteFile(Path("foo"), "");
    if (Os2Profile()) {
        EXPECT_EQ(Eval("glob c:*"), "c:foo");
        EXPECT_EQ(Eval("file dirname c:"), "c:");
        EXPECT_EQ(Eval("file exists c:foo"), "1");
        // The C++ literal puts two backslashes into the script before "f*". The name comes back
        // with one forward slash.
        EXPECT_EQ(Eval("glob " + Script(dir) + "\\\\f*"), Script(dir) + "/foo");
    } else {
        EXPECT_EQ(Eval("glob c:*"), "ERROR: no files matched glob pattern \"c:*\"");
        EXPECT_EQ(Eval("file dirname c:"), ".");
        EXPECT_EQ(Eval("file exists c:foo"), "0");
    }
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(FileOps, MatchFilesTakesOneElement) {
    fs::create_directories(Path("d1/x"));
    fs::create_directories(Path("d2/y"));
    Qel_DString head;
    Qel_DStringInit(&head);
    std::string start = Script(dir) + "/";
    Qel_DStringAppend(&head, start.c_str(), -1);
    const char *pattern = "d*/x";
    // The last argument points at the "/" after "d*", the end of the first element. Both d1 and d2
    // match it, but only d1 contains the x that the rest asks for.
    EXPECT_EQ(QelMatchFiles(interp, Os2Profile() ? "/\\:" : "/", &head, pattern, pattern + 2),
              QEL_OK);
    EXPECT_EQ(std::string(interp->resultString), Name("d1/x"));
    Qel_DStringFree(&head);
}

TEST_F(FileOps, GlobUnreadableDirectory) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        std::string own = MakeTempDir("/tmp");
        if (own.empty()) _exit(3);
        // Mode 0 denies reading even to the owner, though not to root, which is why the child
        // gives up root first.
        mkdir((own + "/shut").c_str(), 0);
        Qel_Interp *childInterp = Qel_CreateInterp();
        std::string name = Script(own + "/shut");
        int code = Qel_Eval(childInterp, ("glob " + name + "/*").c_str());
        bool message = std::string(childInterp->resultString) ==
                       "couldn't read directory \"" + name + "\": permission denied";
        Qel_DeleteInterp(childInterp);
        // Removing an empty directory needs write permission on its parent only, so mode 0 is no
        // obstacle.
        rmdir((own + "/shut").c_str());
        rmdir(own.c_str());
        _exit(code == QEL_ERROR && message ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become an ordinary user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
