// The clock command: the current time in seconds and in clicks, time values formatted
// as text, and free-form date text scanned into a time value. Time values are
// unsigned 32-bit counts of seconds since 1 January 1970, UTC.
#include "core/core.h"
#include "clock/clock.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

const char *const defaultFormat = "%a %b %d %X %Z %Y";
// strftime() needs room for its output in advance; past this a format is refused.
constexpr size_t maxFormatted = 1 << 20;

void setUnsignedResult(Qel_Interp *interp, unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu", value);
    Qel_SetResult(interp, text, QEL_RESULT_VOLATILE);
}

// A clock value: optional white space, one optional "+", then an unsigned number in
// decimal, 0x hexadecimal or 0 octal, then only white space.
int getTimeValue(Qel_Interp *interp, const char *text, uint32_t *valueOut) {
    const char *p = text;
    while (QelIsSpace(*p)) p++;
    if (*p == '+') p++;
    bool overflow;
    const char *end = QelParseUnsigned32(p, 0, valueOut, &overflow);
    const char *rest = end;
    while (QelIsSpace(*rest)) rest++;
    if (end == p || *rest != '\0') {
        Qel_AppendResult(interp, "expected unsigned time but got \"", text, "\"", nullptr);
        return QEL_ERROR;
    }
    if (overflow) {
        static const char tooLarge[] = "integer value too large to represent";
        Qel_SetResult(interp, const_cast<char *>(tooLarge), QEL_RESULT_STATIC);
        Qel_SetErrorCode(interp, "ARITH", "IOVERFLOW", tooLarge, nullptr);
        return QEL_ERROR;
    }
    return QEL_OK;
}

// Leaves "wrong # args: NAME USAGE", the form clock format and clock scan use.
int clockUsage(Qel_Interp *interp, const char *name, const char *usage) {
    Qel_AppendResult(interp, "wrong # args: ", name, usage, nullptr);
    return QEL_ERROR;
}

// The room the output of a format is first given: 40 bytes per conversion, one per
// other character, and the terminator.
size_t firstCapacity(const char *format) {
    size_t size = 1;
    for (const char *p = format; *p; p++) size += *p == '%' ? 40 : 1;
    return std::min(size, QEL_MAX_TEXT + 1); // the output can be no longer than any text
}

int formatTime(Qel_Interp *interp, uint32_t clockValue, const char *format, bool gmt) {
    time_t seconds = time_t(clockValue);
    if (!gmt) tzset(); // a script may have changed TZ since the last conversion
    struct tm broken;
    if (!(gmt ? gmtime_r(&seconds, &broken) : localtime_r(&seconds, &broken))) {
        Qel_SetResult(interp, const_cast<char *>("bad format string"), QEL_RESULT_STATIC);
        return QEL_ERROR;
    }
    // A conversion with a large field width can need more than its 40 bytes, so the
    // room grows until the output fits; an empty output is what a bad format gives.
    std::string out;
    size_t length = 0;
    for (size_t capacity = firstCapacity(format); *format; capacity *= 2) {
        out.resize(capacity);
        length = std::strftime(out.data(), capacity, format, &broken);
        if (length > 0 || capacity >= maxFormatted) break;
    }
    if (length == 0) {
        Qel_SetResult(interp, const_cast<char *>("bad format string"), QEL_RESULT_STATIC);
        return QEL_ERROR;
    }
    out.resize(length);
    Qel_SetResult(interp, out.data(), QEL_RESULT_VOLATILE);
    return QEL_OK;
}

// Reads the option pairs after argv[2]: `option` (its value into *valueOut) and
// -gmt (a boolean into *gmtOut). QEL_OK, or QEL_ERROR with the message.
int readOptions(Qel_Interp *interp, int argc, const char *argv[], const char *option,
                const char **valueOut, int *gmtOut, const char *usage) {
    int next = 3;
    for (; next + 1 < argc && argv[next][0] == '-'; next += 2) {
        if (std::strcmp(argv[next], option) == 0) {
            *valueOut = argv[next + 1];
        } else if (std::strcmp(argv[next], "-gmt") == 0) {
            if (Qel_GetBoolean(interp, argv[next + 1], gmtOut) != QEL_OK) return QEL_ERROR;
        } else {
            Qel_AppendResult(interp, "bad option \"", argv[next], "\": must be ", option,
                             " or -gmt", nullptr);
            return QEL_ERROR;
        }
    }
    if (next != argc) return clockUsage(interp, argv[0], usage);
    return QEL_OK;
}

int clockFormat(Qel_Interp *interp, int argc, const char *argv[]) {
    static const char usage[] = " format clockval ?-format string? ?-gmt boolean?";
    if (argc < 3 || argc > 7) return clockUsage(interp, argv[0], usage);
    uint32_t clockValue;
    if (getTimeValue(interp, argv[2], &clockValue) != QEL_OK) return QEL_ERROR;
    const char *format = defaultFormat;
    int gmt = 0;
    if (readOptions(interp, argc, argv, "-format", &format, &gmt, usage) != QEL_OK) {
        return QEL_ERROR;
    }
    return formatTime(interp, clockValue, format, gmt != 0);
}

int clockScan(Qel_Interp *interp, int argc, const char *argv[]) {
    static const char usage[] = " scan dateString ?-base clockValue? ?-gmt boolean?";
    if (argc < 3 || argc > 7) return clockUsage(interp, argv[0], usage);
    const char *baseText = nullptr;
    int gmt = 0;
    if (readOptions(interp, argc, argv, "-base", &baseText, &gmt, usage) != QEL_OK) {
        return QEL_ERROR;
    }
    unsigned long base;
    if (baseText) {
        uint32_t value;
        if (getTimeValue(interp, baseText, &value) != QEL_OK) return QEL_ERROR;
        base = value;
    } else {
        base = QelpGetSeconds();
    }
    int zone = gmt ? QEL_ZONE_GMT : QelpGetTimeZone(base);
    long seconds;
    if (QelGetDate(argv[2], base, zone, &seconds) != 0) {
        Qel_AppendResult(interp, "unable to convert date-time string \"", argv[2], "\"", nullptr);
        return QEL_ERROR;
    }
    // Time values are 32-bit: a date before 1970 comes out as its count modulo 2^32.
    setUnsignedResult(interp, uint32_t(seconds));
    return QEL_OK;
}

// clock clicks and clock seconds take no further words.
int clockNow(Qel_Interp *interp, int argc, const char *message, unsigned long value) {
    if (argc != 2) {
        Qel_SetResult(interp, const_cast<char *>(message), QEL_RESULT_STATIC);
        return QEL_ERROR;
    }
    setUnsignedResult(interp, value);
    return QEL_OK;
}

}  // namespace

int Qel_ClockCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 2) return QelWrongArgs(interp, argv[0], " option ?arg ...?");
    const char *option = argv[1];
    if (QelMatchesOption(option, "clicks", 1)) {
        return clockNow(interp, argc, "wrong # arguments: must be \"clock clicks\"",
                        argc == 2 ? QelpGetClicks() : 0);
    }
    if (QelMatchesOption(option, "format", 1)) return clockFormat(interp, argc, argv);
    // A lone "s" means scan; seconds needs "se".
    if (QelMatchesOption(option, "scan", 1)) return clockScan(interp, argc, argv);
    if (QelMatchesOption(option, "seconds", 2)) {
        return clockNow(interp, argc, "wrong # arguments: must be \"clock seconds\"",
                        argc == 2 ? QelpGetSeconds() : 0);
    }
    Qel_AppendResult(interp, "unknown option \"", option,
                     "\": must be clicks, format, scan, or seconds", nullptr);
    return QEL_ERROR;
}
