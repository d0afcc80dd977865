// Script evaluation in a guarded safe interpreter, without the event commands.
#include "sandbox.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string script(reinterpret_cast<const char *>(data), size);
    Sandbox sandbox;
    Qel_Eval(sandbox.interp(), script.c_str());
    return 0;
}
