// The variable commands that read and write one variable at a time: set, unset,
// append, lappend and incr. set, append, lappend and incr leave the variable's own
// value as the result, shared: the result is reset before the next command runs,
// so by the next append the variable is again the value's only holder.
#include "core/core.h"
#include "vars/vars.h"


namespace {

constexpr int kNameFlags = QEL_VAR_SPLIT_NAME | QEL_VAR_REPORT_ERRORS;

int setResult(Qel_Interp *interp, Value *value) {
    if (!value) return QEL_ERROR;
    QelSetResultValue(interp, value);
    return QEL_OK;
}

Value *readNamed(Qel_Interp *interp, const char *name) {
    return QelGetVarValue(interp, name, nullptr, kNameFlags);
}

Value *writeNamed(Qel_Interp *interp, const char *name, const char *text, int flags) {
    return QelSetVarValue(interp, name, nullptr, QelNewTextValue(text), kNameFlags | flags);
}

int appendValues(Qel_Interp *interp, int argc, const char *argv[], int flags) {
    if (argc < 2) return QelWrongArgs(interp, argv[0], " varName ?value value ...?");
    if (argc == 2) return setResult(interp, readNamed(interp, argv[1]));
    Value *value = nullptr;
    for (int i = 2; i < argc; i++) {
        value = writeNamed(interp, argv[1], argv[i], flags);
        if (!value) return QEL_ERROR;
    }
    return setResult(interp, value);
}

}  // namespace

int Qel_SetCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc == 2) return setResult(interp, readNamed(interp, argv[1]));
    if (argc == 3) return setResult(interp, writeNamed(interp, argv[1], argv[2], 0));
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
    return setResult(interp, QelSetVarValue(interp, argv[1], nullptr, QelNewIntValue(sum),
                                            QEL_VAR_SPLIT_NAME | QEL_VAR_REPORT_ERRORS));
}
