// The foreach command: walks one or more lists in step, assigning each list's
// values to its own variables. Every list is split once, before the first
// iteration; an iteration only assigns values and runs the body.
#include "commands/loop.h"
#include "core/core.h"
#include "commands/commands.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int kInlinePairs = 4;

// One varList/list pair: both split, and the index of the next value.
struct Pair {
    char **vars = nullptr;
    int varCount = 0;
    char **values = nullptr;
    int valueCount = 0;
    int next = 0;
};

// The pairs of one foreach, in fixed storage up to kInlinePairs; the split
// blocks are freed on every path.
class PairList {
public:
    explicit PairList(int count) : count_(count) {
        if (count > kInlinePairs) {
            heap_.reset(new Pair[count]);
            pairs_ = heap_.get();
        }
    }
    ~PairList() {
        for (int i = 0; i < count_; i++) {
            QelFree(pairs_[i].vars);
            QelFree(pairs_[i].values);
        }
    }
    PairList(const PairList &) = delete;
    PairList &operator=(const PairList &) = delete;
    Pair &operator[](int i) { return pairs_[i]; }
    int size() const { return count_; }

private:
    int count_;
    Pair inline_[kInlinePairs];
    std::unique_ptr<Pair[]> heap_;
    Pair *pairs_ = inline_;
};

// Splits every pair; returns the number of iterations, or -1 with a message.
int splitPairs(Qel_Interp *interp, const char *argv[], PairList &pairs) {
    int iterations = 0;
    for (int i = 0; i < pairs.size(); i++) {
        Pair &pair = pairs[i];
        if (Qel_SplitList(interp, argv[1 + 2 * i], &pair.varCount, &pair.vars) != QEL_OK ||
            Qel_SplitList(interp, argv[2 + 2 * i], &pair.valueCount, &pair.values) != QEL_OK) {
            return -1;
        }
        if (pair.varCount == 0) {
            Qel_SetResult(interp, const_cast<char *>("foreach varlist is empty"),
                          QEL_RESULT_STATIC);
            return -1;
        }
        iterations = std::max(iterations, (pair.valueCount + pair.varCount - 1) / pair.varCount);
    }
    return iterations;
}

// Gives every variable its next value, or "" once its list is used up.
bool assignValues(Qel_Interp *interp, PairList &pairs) {
    for (int i = 0; i < pairs.size(); i++) {
        Pair &pair = pairs[i];
        for (int v = 0; v < pair.varCount; v++, pair.next++) {
            const char *value = pair.next < pair.valueCount ? pair.values[pair.next] : "";
            if (!Qel_SetVar(interp, pair.vars[v], value, 0)) {
                Qel_ResetResult(interp);
                Qel_AppendResult(interp, "couldn't set loop variable: \"", pair.vars[v], "\"",
                                 nullptr);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int Qel_ForeachCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 4 || argc % 2 != 0) {
        return QelWrongArgs(interp, argv[0], " varList list ?varList list ...? command");
    }
    PairList pairs((argc - 2) / 2);
    int iterations = splitPairs(interp, argv, pairs);
    if (iterations < 0) return QEL_ERROR;
    RepeatedScript body(interp, argv[argc - 1]);
    for (int n = 0; n < iterations; n++) {
        if (QelLimitLoopTurn(interp) != QEL_OK) return QEL_ERROR;
        if (!assignValues(interp, pairs)) return QEL_ERROR;
        int code = body.eval();
        LoopStep step = QelLoopStep(interp, code, "foreach");
        if (step == LoopStep::Finish) break;
        if (step == LoopStep::Return) return code;
    }
    Qel_ResetResult(interp);
    return QEL_OK;
}
