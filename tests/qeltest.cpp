// qeltest: runs a Qel test script. The script calls
//     test NAME SCRIPT ?-error? EXPECTED
// which evaluates SCRIPT and compares its result (or, with -error, its error
// message) with EXPECTED. The run ends with "N passed, N failed" and exits 1 if any
// test failed or the file itself raised an error.
#include "qel.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Tally {
    int passed = 0;
    int failed = 0;
};

int TestCmd(void *data, Qel_Interp *interp, int argc, const char *argv[]) {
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
    int code = Qel_Eval(interp, script.c_str());
    if (code != QEL_OK) {
        tally.failed++;
        const char *info = Qel_GetVar(interp, "errorInfo", QEL_VAR_GLOBAL);
        std::printf("FAILED %s: script error (line %d): %s\n", argv[1],
                    interp->errorLineNumber, info ? info : interp->resultString);
    }
    Qel_DeleteInterp(interp);
    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}
