// The variable commands that read and write one variable at a time: set, unset,
// append, lappend and incr. set, append, lappend and incr leave the variable's own
// value buffer as the result, without copying: the result is reset before the next
// command runs, and the store hands a buffer still in use over to the result.
#include "core/core.h"
#include "vars/vars.h"


namespace {

constexpr int kNameFlags = QEL_VAR_SPLIT_NAME | QEL_VAR_REPORT_ERRORS;

int setResult(Qel_Interp *interp, const char *value) {
    if (!value) return QEL_ERROR;
    Qel_SetResult(interp, const_cast<char *>(value), QEL_RESULT_STATIC);
    return QEL_OK;
}

int appendValues(Qel_Interp *interp, int argc, const char *argv[], int flags) {
    if (argc < 2) return QelWrongArgs(interp, argv[0], " varName ?value value ...?");
    if (argc == 2) return setResult(interp, Qel_GetVar2(interp, argv[1], nullptr, kNameFlags));
    const char *value = nullptr;
    for (int i = 2; i < argc; i++) {
        value = Qel_SetVar2(interp, argv[1], nullptr, argv[i], kNameFlags | flags);
        if (!value) return QEL_ERROR;
    }
    return setResult(interp, value);
}

}  // namespace

int Qel_SetCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc == 2) return setResult(interp, Qel_GetVar2(interp, argv[1], nullptr, kNameFlags));
    if (argc == 3) {
        return setResult(interp, Qel_SetVar2(interp, argv[1], nullptr, argv[2], kNameFlags));
    }
    return QelWrongArgs(interp, argv[0], " varName ?newValue?");
}

int Qel_UnsetCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 2) return QelWrongArgs(interp, argv[0], " varName ?varName ...?");
    for (int i = 1; i < argc; i++) {
        if (Qel_UnsetVar2(interp, argv[i], nullptr, kNameFlags) != QEL_OK) return QEL_ERROR;
    }
    return QEL_OK;
}

int Qel_AppendCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    return appendValues(interp, argc, argv, QEL_VAR_APPEND);
}

int Qel_LappendCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    return appendValues(interp, argc, argv, QEL_VAR_APPEND | QEL_VAR_LIST_ELEMENT);
}

int Qel_IncrCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2 && argc != 3) return QelWrongArgs(interp, argv[0], " varName ?increment?");
    const char *text = Qel_GetVar(interp, argv[1], QEL_VAR_REPORT_ERRORS);
    if (!text) return QEL_ERROR;
    int value, increment = 1;
    if (Qel_GetInt(interp, text, &value) != QEL_OK) {
        Qel_AddErrorInfo(interp, "\n    (reading value of variable to increment)");
        return QEL_ERROR;
    }
    if (argc == 3 && Qel_GetInt(interp, argv[2], &increment) != QEL_OK) {
        Qel_AddErrorInfo(interp, "\n    (reading increment)");
        return QEL_ERROR;
    }
    // 32-bit signed addition that wraps, computed without signed overflow.
    int sum = static_cast<int>(static_cast<unsigned>(value) + static_cast<unsigned>(increment));
    char buffer[24];
    return setResult(interp, Qel_SetVar(interp, argv[1], QelFormatInt(sum, buffer),
                                        QEL_VAR_REPORT_ERRORS));
}
