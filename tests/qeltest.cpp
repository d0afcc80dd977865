// qeltest: runs a Qel test script. The script calls
//     test NAME SCRIPT ?-error? EXPECTED
// which evaluates SCRIPT and compares its result (or, with -error, its error
// message) with EXPECTED. The run ends with "N passed, N failed" and exits 1 if any
// test failed or the file itself raised an error. The global "testDir" names a fresh
// empty directory for the script's files; it is removed with its contents afterwards.
// With QEL_TEST_LIMITS set, the interpreter runs under limits too high to be reached,
// so every script also checks that limits change nothing until one is reached.
#include "qel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

struct Tally {
    int passed = 0;
    int failed = 0;
};

int TestCmd(CallbackData data, Qel_Interp *interp, int argc, const char *argv[]) {
    auto *tally = static_cast<Tally *>(data);
    bool wantError = argc == 5 && std::strcmp(argv[3], "-error") == 0;
    if (argc != 4 && !wantError) {
        Qel_AppendResult(interp, "wrong # args: should be \"", argv[0],
                         " name script ?-error? expected\"", nullptr);
        return QEL_ERROR;
    }
    std::string name = argv[1], script = argv[2], expected = argv[argc - 1];
    int code = Qel_Eval(interp, script.c_str());
    std::string got = interp->resultString;
    bool ok = wantError ? code == QEL_ERROR && got == expected
                        : code == QEL_OK && got == expected;
    if (ok) {
        tally->passed++;
    } else {
        tally->failed++;
        std::printf("FAILED %s\n  expected %s: %s\n  got code %d: %s\n", name.c_str(),
                    wantError ? "error" : "result", expected.c_str(), code, got.c_str());
        if (code == QEL_ERROR) {
            const char *info = Qel_GetVar(interp, "errorInfo", QEL_VAR_GLOBAL);
            if (info) std::printf("  errorInfo: %s\n", info);
        }
    }
    Qel_ResetResult(interp);
    return QEL_OK;
}

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    return std::remove(path);
}

// A new empty directory for the script's files.
std::string MakeTestDir() {
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qeltest.XXXXXX";
    return mkdtemp(dir.data()) ? dir : std::string();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qeltest file.qel\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qeltest: can't read %s\n", argv[1]);
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string script = text.str();

    Tally tally;
    Qel_Interp *interp = Qel_CreateInterp();
    Qel_CreateCommand(interp, "test", TestCmd, &tally, nullptr);
    if (std::getenv("QEL_TEST_LIMITS")) {
        Qel_SetLimit(interp, QEL_LIMIT_COMMANDS, int64_t(1) << 50);
        Qel_SetLimit(interp, QEL_LIMIT_TIME, int64_t(1) << 40);
        Qel_SetLimit(interp, QEL_LIMIT_MEMORY, int64_t(1) << 50);
        Qel_SetLimit(interp, QEL_LIMIT_SIZE, int64_t(1) << 40);
    }
    std::string testDir = MakeTestDir();
    Qel_SetVar(interp, "testDir", testDir.c_str(), QEL_VAR_GLOBAL);
    int code = Qel_Eval(interp, script.c_str());
    if (code != QEL_OK) {
        tally.failed++;
        const char *info = Qel_GetVar(interp, "errorInfo", QEL_VAR_GLOBAL);
        std::printf("FAILED %s: script error (line %d): %s\n", argv[1],
                    interp->errorLineNumber, info ? info : interp->resultString);
    }
    Qel_DeleteInterp(interp);
    if (!testDir.empty()) nftw(testDir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}
