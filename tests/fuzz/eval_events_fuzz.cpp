// Script evaluation in a guarded safe interpreter that keeps after, update and
// vwait; the events a script leaves run before the interpreter goes.
#include "sandbox.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string script(reinterpret_cast<const char *>(data), size);
    Sandbox sandbox({.events = true});
    Qel_Eval(sandbox.interp(), script.c_str());
    Qel_Eval(sandbox.interp(), "update");
    return 0;
}
