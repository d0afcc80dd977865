// Level specifiers: "#N" names the frame at level N, "N" the frame N levels up from
// the current variable frame; anything else means one level up and is not a level.
#include "vars/frame.h"

#include "core/core.h"
#include "vars/vars.h"

#include <vector>

namespace {

int badLevel(Qel_Interp *interp, const char *level) {
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "bad level \"", level, "\"", nullptr);
    return -1;
}

} // namespace

extern "C" int QelGetFrame(Qel_Interp *interp, const char *level, ProcFrame **frameOut) {
    Interp *ip = QelAsInterp(interp);
    int current = ip->varFrame ? ip->varFrame->level : 0;
    int result = 1;
    long long target; // wide: a relative count may be as far off as any int
    int number;
    if (level[0] == '#') {
        if (Qel_GetInt(interp, level + 1, &number) != QEL_OK) return -1;
        if (number < 0) return badLevel(interp, level);
        target = number;
    } else if (QelIsDigit(level[0])) {
        if (Qel_GetInt(interp, level, &number) != QEL_OK) return -1;
        target = static_cast<long long>(current) - number;
    } else {
        target = current - 1;
        result = 0;
    }

    if (target == 0) {
        *frameOut = nullptr;
        return result;
    }
    for (ProcFrame *frame = ip->varFrame; frame; frame = frame->callerVarFrame) {
        if (frame->level == target) {
            *frameOut = frame;
            return result;
        }
    }
    return badLevel(interp, level);
}

char *QelFrameWords(const ProcFrame *frame) {
    std::vector<const char *> words(static_cast<size_t>(frame->objc));
    for (int i = 0; i < frame->objc; i++) words[i] = QelValueText(frame->objv[i]);
    return Qel_Merge(frame->objc, words.data());
}
