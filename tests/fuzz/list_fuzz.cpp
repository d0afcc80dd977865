// Lists: whatever text splits into elements merges back into a list that splits
// into the very same elements.
#include "qel.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    int count;
    char **elements;
    if (Qel_SplitList(nullptr, text.c_str(), &count, &elements) != QEL_OK) return 0;
    char *merged = Qel_Merge(count, elements);
    int againCount;
    char **again;
    if (Qel_SplitList(nullptr, merged, &againCount, &again) != QEL_OK) std::abort();
    if (againCount != count) std::abort();
    for (int i = 0; i < count; i++) {
        if (std::strcmp(elements[i], again[i]) != 0) std::abort();
    }
    QelFree(again);
    QelFree(merged);
    QelFree(elements);
    return 0;
}
