// Variables read and written as values. For now the store keeps text, so a read
// makes a value of the text; recent reads are held in a ring so that each stays
// valid for as long as a value read from a variable must.
#include "core/core.h"
#include "vars/vars.h"

#include <cstring>

namespace {

// Let go of when the thread ends.
struct RecentReads {
    Value *values[64] = {};
    int next = 0;
    ~RecentReads() {
        for (Value *value : values) {
            if (value) QelReleaseValueHold(value);
        }
    }
};
thread_local RecentReads recent;

Value *keep(Value *value) {
    QelAssignValue(&recent.values[recent.next], value);
    recent.next = (recent.next + 1) % 64;
    return value;
}

}  // namespace

Value *QelGetVarValue(Qel_Interp *interp, const char *name1, const char *name2, int flags) {
    const char *text = Qel_GetVar2(interp, name1, name2, flags);
    return text ? keep(QelNewTextValue(text)) : nullptr;
}

Value *QelSetVarValue(Qel_Interp *interp, const char *name1, const char *name2, Value *value,
                      int flags) {
    QelHoldValue(value);
    const char *text = Qel_SetVar2(interp, name1, name2, QelValueText(value), flags);
    QelReleaseValueHold(value);
    return text ? keep(QelNewTextValue(text)) : nullptr;
}
