// The message and errorCode of a failed floating-point operation, chosen from
// errno and the value the operation produced.
#include "core/core.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>

void QelExprFloatError(Qel_Interp *interp, double value) {
    if (errno == EDOM || std::isnan(value)) {
        const char *message = "domain error: argument not in valid range";
        Qel_SetResult(interp, const_cast<char *>(message), QEL_RESULT_STATIC);
        Qel_SetErrorCode(interp, "ARITH", "DOMAIN", message, nullptr);
    } else if (errno == ERANGE || std::fabs(value) > DBL_MAX) {
        // A result below the smallest normal double counts as underflow too: the
        // host's strtod reports a range error yet returns a tiny denormal.
        bool underflow = std::fabs(value) < DBL_MIN;
        const char *message = underflow ? "floating-point value too small to represent"
                                        : "floating-point value too large to represent";
        Qel_SetResult(interp, const_cast<char *>(message), QEL_RESULT_STATIC);
        Qel_SetErrorCode(interp, "ARITH", underflow ? "UNDERFLOW" : "OVERFLOW", message,
                         nullptr);
    } else {
        char number[32];
        std::snprintf(number, sizeof number, "%d", errno);
        Qel_AppendResult(interp, "unknown floating-point error, errno = ", number, nullptr);
        Qel_SetErrorCode(interp, "ARITH", "UNKNOWN", interp->resultString, nullptr);
    }
}
