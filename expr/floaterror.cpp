// The message and errorCode of a failed floating-point operation, chosen from
// errno and the value the operation produced.
#include "qel.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>

// Reads errno as well as the value, so a caller must set errno on purpose first: a stale ERANGE
// would turn an unrelated failure into a range error. With errno 0 the value alone decides: a NaN
// gives DOMAIN, an infinity OVERFLOW.
void QelExprFloatError(Qel_Interp *interp, double value) {
    if (errno == EDOM || std::isnan(value)) {
        const char *message = "domain error: argument not in valid range";
        Qel_SetResult(interp, const_cast<char *>(message), QEL_RESULT_STATIC);
        Qel_SetErrorCode(interp, "ARITH", "DOMAIN", message, nullptr);
    } else if (errno == ERANGE || std::fabs(value) > DBL_MAX) {
        const char *message = value == 0.0 ? "floating-point value too small to represent"
                                           : "floating-point value too large to represent";
        Qel_SetResult(interp, const_cast<char *>(message), QEL_RESULT_STATIC);
        Qel_SetErrorCode(interp, "ARITH", value == 0.0 ? "UNDERFLOW" : "OVERFLOW", message,
                         nullptr);
    } else {
        char number[32];
        std::snprintf(number, sizeof number, "%d", errno);
        // The errorCode below takes its message from the interpreter's result, so the text has to
        // be appended first.
        Qel_AppendResult(interp, "unknown floating-point error, errno = ", number, nullptr);
        Qel_SetErrorCode(interp, "ARITH", "UNKNOWN", interp->resultString, nullptr);
    }
}
