// The free-form date parser and clock format: base seconds, NUL, zone (minutes
// west, or "gmt"), NUL, date text, NUL, clock format string.
#include "fields.h"
#include "clock/clock.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Qel_Interp *interp = Qel_CreateInterp();
    std::vector<std::string> fields = SplitFields(data, size, 4);
    unsigned long base = std::strtoul(fields[0].c_str(), nullptr, 10);
    int zone = fields[1] == "gmt" ? QEL_ZONE_GMT : std::atoi(fields[1].c_str());
    long seconds;
    if (QelGetDate(fields[2].c_str(), base, zone, &seconds) < 0) seconds = static_cast<long>(base);
    for (const char *gmt : {"0", "1"}) {
        CallCommand(interp, {"clock", "format", std::to_string(seconds), "-format", fields[3],
                             "-gmt", gmt});
        CallCommand(interp, {"clock", "scan", fields[2], "-base", fields[0], "-gmt", gmt});
    }
    return 0;
}
