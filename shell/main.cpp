// qelshell: the interactive shell and script runner. The shell itself is the
// library's Qel_Main; this program answers --help and --version, and supplies the
// initialisation hook that loads the script library, names the start-up file and,
// where the shell was built with one, installs the line editor.
#include "qel.h"

#ifdef QEL_LINE_EDITING
#include "shell/lineeditor.h"
#endif

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {

// Scripts may keep many files and pipes open at once; make sure at least 255
// descriptors are allowed where the host's default is lower.
void AllowOpenFiles(rlim_t wanted) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted
                         ? wanted
                         : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

void PrintUsage(const char *program) {
    std::printf("Usage: %s ?fileName arg ...?\n"
                "       %s - ?arg ...?\n"
                "       %s --help | --version\n"
                "\n"
                "With a file name, evaluates that script file; with \"-\", the script read\n"
                "from standard input; otherwise reads commands from standard input one at a\n"
                "time, with prompts and line editing when it is a terminal. The arguments\n"
                "after the file name are the script's argv.\n",
                program, program, program);
}

// Answers the program's own options; true when one was given and answered.
bool AnswerOption(int argc, char **argv) {
    if (argc < 2) return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        PrintUsage(argv[0]);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("qelshell %s\n", QEL_PATCH_LEVEL);
        return true;
    }
    return false;
}

}  // namespace

extern "C" int Qel_AppInit(Qel_Interp *interp) {
#ifdef QEL_LINE_EDITING
    InstallLineEditor(interp);
#endif
    if (Qel_Init(interp) == QEL_ERROR) return QEL_ERROR;
    Qel_SetVar(interp, "qel_rcFileName", "~/.qelshrc", QEL_VAR_GLOBAL);
    return QEL_OK;
}

int main(int argc, char **argv) {
    if (AnswerOption(argc, argv)) return 0;
    AllowOpenFiles(255);
    Qel_Main(argc, argv, Qel_AppInit);
    return 0;
}
