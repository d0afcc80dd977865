// What switch and case share: the pattern/body words of the command, and running
// the chosen body.
#pragma once

#include "commands/trail.h"
#include "core/core.h"

// The pattern/body words of a command: the remaining words themselves, or,
// when only one word remains, the elements of that word split as a list.
class ArmWords {
public:
    ArmWords() = default;
    ~ArmWords() { QelFree(split_); }
    ArmWords(const ArmWords &) = delete;
    ArmWords &operator=(const ArmWords &) = delete;
    // False with the splitter's message in interp when the one word is no list.
    bool init(Qel_Interp *interp, int argc, const char *argv[]) {
        if (argc != 1) {
            count_ = argc;
            words_ = argv;
            return true;
        }
        if (Qel_SplitList(interp, argv[0], &count_, &split_) != QEL_OK) return false;
        words_ = const_cast<const char **>(split_);
        return true;
    }
    int count() const { return count_; }
    const char *operator[](int i) const { return words_[i]; }

private:
    char **split_ = nullptr;
    const char **words_ = nullptr;
    int count_ = 0;
};

// Runs the body chosen for `pattern`; its code is returned unchanged, so break
// and continue reach an enclosing loop.
inline int QelRunArm(Qel_Interp *interp, const char *pattern, const char *body) {
    int code = Qel_Eval(interp, body);
    if (code == QEL_ERROR) QelAddArmLine(interp, pattern);
    return code;
}
inline int QelRunArm(Qel_Interp *interp, const char *pattern, Value *body) {
    int code = QelEvalValue(interp, body);
    if (code == QEL_ERROR) QelAddArmLine(interp, pattern);
    return code;
}
