// Messages for words the host's system calls cannot take because they hold a NUL.
#include "platform/nulwords.h"

#include <string>

int QelNulWordFailure(Qel_Interp *interp, const char *before, const char *bytes, size_t length,
                      const char *after) {
    std::string shown;
    for (size_t i = 0; i < length; i++) {
        if (bytes[i] == '\0') shown += "\\0";
        else shown += bytes[i];
    }
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, before, "\"", shown.c_str(), "\"", after, nullptr);
    return QEL_ERROR;
}
