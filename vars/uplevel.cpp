// uplevel: evaluates a script in the variable frame of a calling level. It never
// creates a frame; it only redirects name resolution while the script runs.
#include "core/core.h"
#include "vars/frame.h"
#include "vars/vars.h"

#include <cstdio>

int Qel_UplevelCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    const char *usage = " ?level? command ?arg ...?";
    if (argc < 2) return QelWrongArgs(interp, argv[0], usage);
    Interp *ip = QelAsInterp(interp);
    ProcFrame *frame;
    int isLevel = QelGetFrame(interp, argv[1], &frame);
    if (isLevel < 0) return QEL_ERROR;
    int first = 1 + isLevel;
    if (first >= argc) return QelWrongArgs(interp, argv[0], usage);

    ProcFrame *saved = ip->varFrame;
    ip->varFrame = frame;
    int code;
    if (first == argc - 1) {
        code = Qel_Eval(interp, argv[first]);
    } else {
        char *script = Qel_Concat(argc - first, argv + first);
        code = Qel_Eval(interp, script);
        QelFree(script);
    }
    if (code == QEL_ERROR) {
        char trail[60];
        std::snprintf(trail, sizeof trail, "\n    (\"uplevel\" body line %d)",
                      ip->errorLineNumber);
        Qel_AddErrorInfo(interp, trail);
    }
    ip->varFrame = saved;
    return code;
}
