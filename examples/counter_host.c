/* counter_host: a small host program that embeds Qel.
 *
 * It creates an interpreter, links a C integer to the script variable "count",
 * registers a command "bump" written in C, and evaluates a script given on the
 * command line (or a default one), printing the result or the error trail.
 *
 *     build/bin/counter_host 'bump 5; bump; expr {$count * 10}'
 */
#include "qel.h"

#include <stdio.h>
#include <stdlib.h>

static int count = 0;

/* bump ?amount?: adds to the linked counter and returns its new value. */
static int BumpCmd(void *data, Qel_Interp *interp, int argc, const char *argv[]) {
    int amount = 1;
    (void)data;
    if (argc > 2) {
        Qel_AppendResult(interp, "wrong # args: should be \"", argv[0], " ?amount?\"", (char *)NULL);
        return QEL_ERROR;
    }
    if (argc == 2 && Qel_GetInt(interp, argv[1], &amount) != QEL_OK) return QEL_ERROR;
    count += amount;
    Qel_UpdateLinkedVar(interp, "count");
    Qel_SetResult(interp, (char *)Qel_GetVar(interp, "count", QEL_VAR_GLOBAL), QEL_RESULT_VOLATILE);
    return QEL_OK;
}

int main(int argc, char **argv) {
    const char *script = argc > 1 ? argv[1] : "bump 2; bump 3; list count is $count";
    Qel_Interp *interp = Qel_CreateInterp();
    Qel_LinkVar(interp, "count", &count, QEL_LINKED_INTEGER);
    Qel_CreateCommand(interp, "bump", BumpCmd, NULL, NULL);

    int code = Qel_Eval(interp, script);
    if (code == QEL_OK) {
        printf("%s\n", interp->resultString);
    } else {
        const char *info = Qel_GetVar(interp, "errorInfo", QEL_VAR_GLOBAL);
        fprintf(stderr, "%s\n", info ? info : interp->resultString);
    }
    printf("the host's counter is %d\n", count);
    Qel_DeleteInterp(interp);
    return code == QEL_OK ? EXIT_SUCCESS : EXIT_FAILURE;
}
