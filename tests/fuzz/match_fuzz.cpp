// Glob matching (string, NUL, pattern) and the completeness test of the whole
// input as a script. The counted matcher takes a byte 0x01 of either as a NUL,
// and must agree with the C-string one where neither holds any.
#include "fields.h"
#include "core/core.h"

#include <algorithm>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> fields = SplitFields(data, size, 2);
    int matches = Qel_StringMatch(fields[0].c_str(), fields[1].c_str());
    bool plain = true;
    for (std::string &field : fields) {
        plain = plain && field.find('\x01') == std::string::npos;
        std::replace(field.begin(), field.end(), '\x01', '\0');
    }
    // Each text is copied to a block of its own size, so reading past it is caught.
    auto block = [](const std::string &text) {
        auto bytes = std::make_unique<char[]>(text.size());
        std::copy(text.begin(), text.end(), bytes.get());
        return bytes;
    };
    auto string = block(fields[0]), pattern = block(fields[1]);
    int counted = QelStringMatchBytes(string.get(), fields[0].size(), pattern.get(), fields[1].size());
    if (plain && counted != matches) std::abort();
    std::string script(reinterpret_cast<const char *>(data), size);
    Qel_CommandComplete(script.c_str());
    return 0;
}
