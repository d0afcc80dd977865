// Expressions through the four evaluation entry points, in a guarded safe
// interpreter (operands may run nested scripts).
#include "sandbox.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    Sandbox sandbox;
    Qel_Interp *interp = sandbox.interp();
    long integer;
    double real;
    int boolean;
    switch (data[0] % 4) {
    case 0: Qel_ExprString(interp, text.c_str()); break;
    case 1: Qel_ExprLong(interp, text.c_str(), &integer); break;
    case 2: Qel_ExprDouble(interp, text.c_str(), &real); break;
    case 3: Qel_ExprBoolean(interp, text.c_str(), &boolean); break;
    }
    return 0;
}
