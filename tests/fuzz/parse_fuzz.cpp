// The small readers of the parser: integers, doubles and booleans, backslash
// sequences and variable references ($name, $name(index), ${name}).
#include "core/core.h"
#include "sandbox.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void convertNumbers(Qel_Interp *interp, const char *text) {
    int integer, boolean;
    double real;
    // The code is kept because integer is compared below only after QEL_OK; when the fast path
    // declines the text, nothing is compared.
    int code = Qel_GetInt(interp, text, &integer);
    int32_t shortValue;
    // The fast path for short decimals must agree with the general reader.
    if (QelParseShortDecimal(text, &shortValue) && (code != QEL_OK || integer != shortValue)) {
        std::abort();
    }
    Qel_GetDouble(interp, text, &real);
    Qel_GetBoolean(interp, text, &boolean);
    for (int base : {0, 8, 10, 16}) {
        uint32_t value;
        bool overflow = false;
        const char *end = QelParseUnsigned32(text, base, &value, &overflow);
        // Stopping at text itself (no digits taken) or on the terminating NUL is allowed; anything
        // outside that range aborts.
        if (end < text || end > text + std::strlen(text)) std::abort();
    }
}

void readBackslashes(const char *text) {
    // The search resumes one byte on, not after the sequence, so in two adjacent backslashes the
    // second is also tried as a start.
    for (const char *p = std::strchr(text, '\\'); p; p = std::strchr(p + 1, '\\')) {
        int count;
        Qel_Backslash(p, &count);
        // The count includes the backslash, so a lone one ending the text must give exactly 1.
        if (count < 1 || count > static_cast<int>(std::strlen(p))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    Sandbox sandbox;
    Qel_Interp *interp = sandbox.interp();
    convertNumbers(interp, text.c_str());
    readBackslashes(text.c_str());
    // Gives references a scalar, an array element and a name needing braces to find.
    Qel_Eval(interp, "set a 1; set b(1) 2; set {c d} 3");
    std::string reference = "$" + text;
    const char *stop;
    Qel_ParseVar(interp, reference.c_str(), &stop);
    if (stop < reference.c_str() || stop > reference.c_str() + reference.size()) std::abort();
    return 0;
}
