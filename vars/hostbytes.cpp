// The host's counted calls for variables: values holding any bytes, NULs included,
// which the C-string calls would cut at the first NUL.
#include "core/core.h"
#include "core/value.h"
#include "vars/vars.h"

#include <cstring>

namespace {

const char *bytesOf(Value *value, int *lengthOut) {
    if (!value) return nullptr;
    const char *text = QelValueText(value);
    if (lengthOut) *lengthOut = static_cast<int>(value->length);
    return text;
}

}  // namespace

const char *Qel_SetVarBytes(Qel_Interp *interp, const char *name1, const char *name2,
                            const char *bytes, int length, int flags) {
    size_t count = length < 0 ? std::strlen(bytes) : static_cast<size_t>(length);
    return bytesOf(QelSetVarBytes(interp, name1, name2, bytes, count, flags), nullptr);
}

const char *Qel_GetVarBytes(Qel_Interp *interp, const char *name1, const char *name2,
                            int *lengthOut, int flags) {
    return bytesOf(QelGetVarValue(interp, name1, name2, flags), lengthOut);
}
