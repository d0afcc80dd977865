// The foreach command: walks one or more lists in step, assigning each list's
// values to its own variables. Every list is read once, before the first
// iteration, from its value's list form (kept with the value, so a list walked
// again is not split again); an iteration only assigns elements and runs the body.
#include "commands/loop.h"
#include "core/core.h"
#include "commands/commands.h"
#include "vars/vars.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int kInlinePairs = 4;

// One varList/list pair, and the index of the next value. The lists belong to the
// command's words, which stay unchanged while it runs.
struct Pair {
    ValueList *vars = nullptr;
    ValueList *values = nullptr;
    uint32_t next = 0;
    bool countedNames = false; // some variable name holds a NUL
};

// Reads every pair; returns the number of iterations, or -1 with a message.
int readPairs(Qel_Interp *interp, Value *const objv[], Pair *pairs, int count) {
    uint32_t iterations = 0;
    for (int i = 0; i < count; i++) {
        Pair &pair = pairs[i];
        if (QelGetListFromValue(interp, objv[1 + 2 * i], &pair.vars) != QEL_OK ||
            QelGetListFromValue(interp, objv[2 + 2 * i], &pair.values) != QEL_OK) {
            return -1;
        }
        if (pair.vars->count == 0) {
            Qel_SetResult(interp, const_cast<char *>("foreach varlist is empty"),
                          QEL_RESULT_STATIC);
            return -1;
        }
        for (uint32_t v = 0; v < pair.vars->count; v++)
            pair.countedNames = pair.countedNames || QelHoldsNul(pair.vars->items[v]);
        uint32_t turns = (pair.values->count + pair.vars->count - 1) / pair.vars->count;
        iterations = std::max(iterations, turns);
    }
    return static_cast<int>(iterations);
}

// Gives every variable its next value, or "" once its list is used up.
bool assignValues(Qel_Interp *interp, Pair *pairs, int count) {
    Interp *ip = QelAsInterp(interp);
    for (int i = 0; i < count; i++) {
        Pair &pair = pairs[i];
        for (uint32_t v = 0; v < pair.vars->count; v++, pair.next++) {
            Value *value = pair.next < pair.values->count ? pair.values->items[pair.next]
                                                          : QelEmptyValue();
            Value *nameValue = pair.vars->items[v];
            const char *name = QelValueText(nameValue);
            if (!(pair.countedNames ? QelSetVarNamed(interp, nameValue, value, QEL_VAR_SPLIT_NAME)
                                    : ip->variables.setValue(interp, name, nullptr, value,
                                                             QEL_VAR_SPLIT_NAME))) {
                Qel_ResetResult(interp);
                Qel_AppendResult(interp, "couldn't set loop variable: \"", name, "\"", nullptr);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

QEL_VALUE_COMMAND(Qel_ForeachCmd) {
    if (objc < 4 || objc % 2 != 0) {
        return QelWrongArgs(interp, QelValueText(objv[0]),
                            " varList list ?varList list ...? command");
    }
    int count = (objc - 2) / 2;
    Pair inlinePairs[kInlinePairs];
    std::unique_ptr<Pair[]> heapPairs;
    Pair *pairs = inlinePairs;
    if (count > kInlinePairs) {
        heapPairs.reset(new Pair[count]);
        pairs = heapPairs.get();
    }
    int iterations = readPairs(interp, objv, pairs, count);
    if (iterations < 0) return QEL_ERROR;
    ScriptWord body(interp, objv[objc - 1]);
    for (int n = 0; n < iterations; n++) {
        if (QelLimitLoopTurn(interp) != QEL_OK) return QEL_ERROR;
        if (!assignValues(interp, pairs, count)) return QEL_ERROR;
        int code = body.eval();
        LoopStep step = QelLoopStep(interp, code, "foreach");
        if (step == LoopStep::Finish) break;
        if (step == LoopStep::Return) return code;
    }
    Qel_ResetResult(interp);
    return QEL_OK;
}
