/* A test extension without a safe variant, built as libbar12 so that its package
 * name is "Bar". "bar" reports how many times Bar_Init has run in this process. */
#include "qel.h"

#include <stdio.h>

static int initCount = 0;

static int BarCmd(CallbackData data, Qel_Interp *interp, int argc, const char *argv[]) {
    char text[20];
    (void)data;
    (void)argc;
    (void)argv;
    snprintf(text, sizeof text, "%d", initCount);
    Qel_SetResult(interp, text, QEL_RESULT_VOLATILE);
    return QEL_OK;
}

QEL_API int Bar_Init(Qel_Interp *interp) {
    initCount++;
    Qel_CreateCommand(interp, "bar", BarCmd, NULL, NULL);
    return QEL_OK;
}
