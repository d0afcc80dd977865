// Script evaluation in a guarded safe interpreter, without the event commands.
#include "sandbox.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // All the bytes are the script, NULs included.
    std::string script(reinterpret_cast<const char *>(data), size);
    Sandbox sandbox;
    Qel_EvalBytes(sandbox.interp(), script.data(), static_cast<int>(script.size()));
    return 0;
}
