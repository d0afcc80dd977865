// The variable commands that read and write one variable at a time: set, unset,
// append, lappend and incr. set, append, lappend and incr take their words as
// values and leave the variable's own value as the result, shared: `set x v` makes
// the word itself the variable's value, and as the result is reset before the next
// command runs, by the next append the variable is again the value's only holder
// and the append changes it in place.
#include "core/core.h"
#include "vars/vars.h"

#include <cstring>

namespace {

constexpr int kNameFlags = QEL_VAR_SPLIT_NAME | QEL_VAR_REPORT_ERRORS;

int setResult(Qel_Interp *interp, Value *value) {
    if (!value) return QEL_ERROR;
    QelSetResultValue(interp, value);
    return QEL_OK;
}

Value *readNamed(Qel_Interp *interp, Value *name) {
    return QelGetVarNamed(interp, name, kNameFlags);
}

int appendValues(Qel_Interp *interp, int objc, Value *const objv[], int flags) {
    if (objc < 2) return QelWrongArgs(interp, QelValueText(objv[0]), " varName ?value value ...?");
    if (objc == 2) return setResult(interp, readNamed(interp, objv[1]));
    Value *value = nullptr;
    for (int i = 2; i < objc; i++) {
        value = QelSetWordNamed(interp, objv[1], objv[i], kNameFlags | flags);
        if (!value) return QEL_ERROR;
    }
    return setResult(interp, value);
}

}  // namespace

QEL_VALUE_COMMAND(Qel_SetCmd) {
    if (objc == 2) return setResult(interp, readNamed(interp, objv[1]));
    if (objc == 3) {
        return setResult(interp, QelSetVarNamed(interp, objv[1], objv[2], kNameFlags));
    }
    return QelWrongArgs(interp, QelValueText(objv[0]), " varName ?newValue?");
}

QEL_VALUE_COMMAND(Qel_UnsetCmd) {
    if (objc < 2) return QelWrongArgs(interp, QelValueText(objv[0]), " varName ?varName ...?");
    for (int i = 1; i < objc; i++) {
        if (QelUnsetVarNamed(interp, objv[i], kNameFlags) != QEL_OK) return QEL_ERROR;
    }
    return QEL_OK;
}

QEL_VALUE_COMMAND(Qel_AppendCmd) { return appendValues(interp, objc, objv, QEL_VAR_APPEND); }

QEL_VALUE_COMMAND(Qel_LappendCmd) {
    return appendValues(interp, objc, objv, QEL_VAR_APPEND | QEL_VAR_LIST_ELEMENT);
}

// Adds to the integer the variable holds, reading it from the value's cached
// integer; the sum is stored as an integer value whose text is made when asked for.
// A plain scalar is found once and written directly, as nothing runs in between.
QEL_VALUE_COMMAND(Qel_IncrCmd) {
    if (objc != 2 && objc != 3) {
        return QelWrongArgs(interp, QelValueText(objv[0]), " varName ?increment?");
    }
    Interp *ip = QelAsInterp(interp);
    VarRecord *plain = QelFindPlainScalar(ip, objv[1], kNameFlags);
    Value *value = plain ? plain->value : QelGetVarNamed(interp, objv[1], kNameFlags);
    if (!value) return QEL_ERROR;
    int number, increment = 1;
    if (QelGetIntFromValue(interp, value, &number) != QEL_OK) {
        Qel_AddErrorInfo(interp, "\n    (reading value of variable to increment)");
        return QEL_ERROR;
    }
    if (objc == 3 && QelGetIntFromValue(interp, objv[2], &increment) != QEL_OK) {
        Qel_AddErrorInfo(interp, "\n    (reading increment)");
        return QEL_ERROR;
    }
    // 32-bit signed addition that wraps, computed without signed overflow.
    int sum = static_cast<int>(static_cast<unsigned>(number) + static_cast<unsigned>(increment));
    Value *result = QelNewIntValue(sum);
    if (!plain) return setResult(interp, QelSetVarNamed(interp, objv[1], result, kNameFlags));
    QelKeepResult(ip, plain->value);
    QelAssignValue(&plain->value, result);
    return setResult(interp, result);
}
