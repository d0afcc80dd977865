// qelshell: the interactive shell and script runner. Until the shell main loop
// exists this is a minimal loop: evaluate the file named on the command line, or
// read complete commands from standard input and print their results.
#include "qel.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

static int report(Qel_Interp *interp, int code) {
    if (code != QEL_OK) {
        std::fprintf(stderr, "%s\n", interp->resultString);
    } else if (*interp->resultString) {
        std::printf("%s\n", interp->resultString);
    }
    std::fflush(stdout);
    return code;
}

int main(int argc, char **argv) {
    Qel_Interp *interp = Qel_CreateInterp();
    int status = 0;
    if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        int code = Qel_Eval(interp, text.str().c_str());
        if (code != QEL_OK) {
            const char *info = Qel_GetVar(interp, "errorInfo", QEL_VAR_GLOBAL);
            std::fprintf(stderr, "%s\n", info ? info : interp->resultString);
            status = 1;
        }
    } else {
        std::string pending, line;
        while (std::getline(std::cin, line)) {
            pending += line;
            pending += '\n';
            if (!Qel_CommandComplete(pending.c_str())) continue;
            report(interp, Qel_Eval(interp, pending.c_str()));
            pending.clear();
        }
    }
    Qel_DeleteInterp(interp);
    return status;
}
