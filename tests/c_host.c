/* A host written in C: the public header must compile as C11, and a C program can
 * create an interpreter, register a command and evaluate a script literal. */
#include "qel.h"

#include <stdio.h>
#include <string.h>

static int HelloCmd(CallbackData data, Qel_Interp *interp, int argc, const char *argv[]) {
    (void)data;
    Qel_AppendResult(interp, "hello ", argc > 1 ? argv[1] : "world", (char *)NULL);
    return QEL_OK;
}

int main(void) {
    Qel_Interp *interp = Qel_CreateInterp();
    Qel_CreateCommand(interp, "hello", HelloCmd, NULL, NULL);
    int code = Qel_Eval(interp, "hello [hello C]");
    int ok = code == QEL_OK && strcmp(interp->resultString, "hello hello C") == 0;
    if (!ok) printf("got %d: %s\n", code, interp->resultString);
    Qel_DeleteInterp(interp);
    return ok ? 0 : 1;
}
