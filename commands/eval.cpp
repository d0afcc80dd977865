// The commands that evaluate a script given as words: eval, which runs it once,
// and time, which runs it a number of times and reports the time per run.
#include "commands/trail.h"
#include "core/core.h"
#include "commands/commands.h"
#include "platform/platform.h"

#include <cstdio>
#include <memory>

QEL_VALUE_COMMAND(Qel_EvalCmd) {
    if (objc < 2) return QelWrongArgs(interp, QelValueText(objv[0]), " arg ?arg ...?");
    int code = QelEvalWords(interp, objc - 1, objv + 1);
    if (code == QEL_ERROR) QelAddBodyLine(interp, "eval");
    return code;
}

QEL_VALUE_COMMAND(Qel_TimeCmd) {
    if (objc != 2 && objc != 3) {
        return QelWrongArgs(interp, QelValueText(objv[0]), " command ?count?");
    }
    int count = 1;
    if (objc == 3 && QelGetIntFromValue(interp, objv[2], &count) != QEL_OK) return QEL_ERROR;
    ScriptWord script(interp, objv[1]);
    Qel_TimeValue start, stop;
    QelpGetTime(&start);
    for (int i = 0; i < count; i++) {
        if (QelLimitLoopTurn(interp) != QEL_OK) return QEL_ERROR;
        int code = script.eval();
        if (code != QEL_OK) {
            if (code == QEL_ERROR) QelAddBodyLine(interp, "time");
            return code;
        }
    }
    QelpGetTime(&stop);
    // Formed in floating point, so runs of any length report correctly.
    double elapsed = (static_cast<double>(stop.seconds) - static_cast<double>(start.seconds)) * 1e6 +
                     static_cast<double>(stop.microseconds - start.microseconds);
    double perIteration = count > 0 ? elapsed / count : 0.0;
    char text[100];
    std::snprintf(text, sizeof text, "%.0f microseconds per iteration", perIteration);
    Qel_ResetResult(interp);
    Qel_SetResult(interp, text, QEL_RESULT_VOLATILE);
    return QEL_OK;
}
