// The regular-expression compiler and matcher: pattern, NUL, subject, where a
// byte 0x01 in either stands for a NUL byte of it. A match must lie inside the
// subject, each part after its start.
#include "fields.h"
#include "regexp/regexp.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> fields = SplitFields(data, size, 2);
    for (std::string &field : fields) std::replace(field.begin(), field.end(), '\x01', '\0');
    Qel_RegExp *re = QelRegCompBytes(fields[0].data(), fields[0].size());
    if (!re) return 0;
    const char *subject = fields[1].c_str();
    const char *end = subject + fields[1].size();
    // Searching from later points covers "^" at an earlier point of the subject.
    for (const char *from = subject; from <= end; from += 1 + (end - from) / 4) {
        if (QelRegExecBytes(re, from, end, subject) != 1) continue;
        for (int i = 0; i < QEL_REGEXP_SLOTS; i++) {
            const char *first = re->startPositions[i], *last = re->endPositions[i];
            if (!first) continue;
            if (first < subject || last > end || first > last) std::abort();
        }
        if (re->startPositions[0] < from) std::abort();
    }
    QelFree(re);
    return 0;
}
