// Glob matching (string, NUL, pattern) and the completeness test of the whole
// input as a script.
#include "fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> fields = SplitFields(data, size, 2);
    Qel_StringMatch(fields[0].c_str(), fields[1].c_str());
    std::string script(reinterpret_cast<const char *>(data), size);
    Qel_CommandComplete(script.c_str());
    return 0;
}
