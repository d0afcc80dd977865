/* host: a C program that embeds Qel the way an application does.
 *
 * It creates an interpreter and initialises its script library, links the C
 * integer `count` to the script variable "count", adds the command "bump" written
 * in C, and evaluates the script file named on its command line. It prints the
 * script's result, or the error with its trail from "errorInfo", and cleans up.
 *
 *     host examples/counter.qel
 */
#include "qel.h"

#include <stdio.h>
#include <stdlib.h>

static int count = 0;

/* bump ?amount?: adds to the linked counter and returns its new value. */
static int BumpCmd(CallbackData data, Qel_Interp *interp, int argc, const char *argv[]) {
    int amount = 1;
    (void)data;
    if (argc > 2) {
        Qel_AppendResult(interp, "wrong # args: should be \"", argv[0], " ?amount?\"",
                         (char *)NULL);
        return QEL_ERROR;
    }
    if (argc == 2 && Qel_GetInt(interp, argv[1], &amount) != QEL_OK) return QEL_ERROR;
    count += amount;
    /* The script variable follows the C integer only when told that it changed. */
    Qel_UpdateLinkedVar(interp, "count");
    Qel_SetResult(interp, (char *)Qel_GetVar(interp, "count", QEL_VAR_GLOBAL),
                  QEL_RESULT_VOLATILE);
    return QEL_OK;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s script-file\n", argv[0]);
        return EXIT_FAILURE;
    }
    /* Knowing the program's path lets Qel_Init look for the script library beside
     * the program too, not only beside the library. */
    Qel_FindExecutable(argv[0]);
    Qel_Interp *interp = Qel_CreateInterp();
    int code = Qel_Init(interp);
    if (code == QEL_OK) {
        Qel_LinkVar(interp, "count", &count, QEL_LINKED_INTEGER);
        Qel_CreateCommand(interp, "bump", BumpCmd, NULL, NULL);
        code = Qel_EvalFile(interp, argv[1]);
    }
    if (code == QEL_OK) {
        printf("%s\n", interp->resultString);
        printf("the host's counter is %d\n", count);
    } else {
        /* errorInfo holds the message and the trail of commands that led to it. */
        const char *trail = Qel_GetVar(interp, "errorInfo", QEL_VAR_GLOBAL);
        fprintf(stderr, "%s\n", trail ? trail : interp->resultString);
    }
    Qel_DeleteInterp(interp);
    return code == QEL_OK ? EXIT_SUCCESS : EXIT_FAILURE;
}
