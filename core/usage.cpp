#include "core/usage.h"

#include "core/interp.h"
#include "core/value.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

int QelWrongArgs(Qel_Interp *interp, const char *argv0, const char *tail) {
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "wrong # args: should be \"", argv0, tail, "\"", nullptr);
    return QEL_ERROR;
}

namespace {

// A word's bytes: a switch word holding a NUL names no switch.
std::string_view wordBytes(const char *word) { return word; }
std::string_view wordBytes(Value *word) { return {QelValueText(word), QelValueLength(word)}; }

template <typename Word>
int readSwitches(Qel_Interp *interp, int count, Word const words[],
                 std::initializer_list<QelSwitch> switches) {
    int i = 1;
    for (; i < count; i++) {
        std::string_view word = wordBytes(words[i]);
        if (word.empty() || word[0] != '-') break;
        if (word == "--") return i + 1;
        const QelSwitch *match = nullptr;
        for (const QelSwitch &candidate : switches) {
            if (word == candidate.name) match = &candidate;
        }
        if (!match) {
            Qel_AppendResult(interp, "bad switch \"", word.data(), "\": must be ", nullptr);
            for (const QelSwitch &candidate : switches) {
                Qel_AppendResult(interp, candidate.name, switches.size() > 1 ? ", " : " ",
                                 nullptr);
            }
            Qel_AppendResult(interp, "or --", nullptr);
            return -1;
        }
        *match->flag = true;
    }
    return i;
}

}  // namespace

int QelReadSwitches(Qel_Interp *interp, int argc, const char *argv[],
                    std::initializer_list<QelSwitch> switches) {
    return readSwitches(interp, argc, argv, switches);
}

int QelReadSwitchValues(Qel_Interp *interp, int objc, Value *const objv[],
                        std::initializer_list<QelSwitch> switches) {
    return readSwitches(interp, objc, objv, switches);
}

namespace {

// "00" to "99": two digits per division halves the divisions of a long number.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

unsigned long magnitudeOf(long value) {
    return value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
}

// Digits in a magnitude, from its bit width: log10(2) is close to 1233 / 4096, which
// gives the count or one less, and one comparison tells which. A 0 in the first
// place makes 0 and 1 one digit long.
int digitCount(uint64_t magnitude) {
    static constexpr uint64_t powers[] = {
        0, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
        10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
        1000000000000000, 10000000000000000, 100000000000000000, 1000000000000000000,
        10000000000000000000u,
    };
    int guess = static_cast<int>(std::bit_width(magnitude | 1) * 1233 >> 12);
    return guess + (magnitude >= powers[guess]);
}

// Writes the digits of `magnitude` so that they end just before `end`; returns their
// start. Values that fit 32 bits use the cheaper 32-bit division.
template <typename Unsigned>
char *writeDigits(Unsigned magnitude, char *end) {
    char *p = end;
    while (magnitude >= 100) {
        unsigned pair = static_cast<unsigned>(magnitude % 100) * 2;
        magnitude /= 100;
        p -= 2;
        p[0] = kDigitPairs[pair];
        p[1] = kDigitPairs[pair + 1];
    }
    if (magnitude >= 10) {
        unsigned pair = static_cast<unsigned>(magnitude) * 2;
        p -= 2;
        p[0] = kDigitPairs[pair];
        p[1] = kDigitPairs[pair + 1];
    } else {
        *--p = static_cast<char>('0' + magnitude);
    }
    return p;
}

// Writes value in decimal so that it ends just before `end`; returns its start.
char *writeDecimal(long value, char *end) {
    unsigned long magnitude = magnitudeOf(value);
    char *p = magnitude <= UINT32_MAX ? writeDigits(static_cast<uint32_t>(magnitude), end)
                                      : writeDigits(magnitude, end);
    if (value < 0) *--p = '-';
    return p;
}

}  // namespace

const char *QelFormatInt(long value, char *buffer) {
    buffer[QEL_INT_TEXT_SIZE - 1] = '\0';
    return writeDecimal(value, buffer + QEL_INT_TEXT_SIZE - 1);
}

void QelSetIntResult(Qel_Interp *interp, long value) {
    // Formatted straight into the inline result.
    Interp *ip = QelAsInterp(interp);
    if (ip->resultString != ip->resultBuffer) {
        Qel_SetResult(interp, nullptr, QEL_RESULT_STATIC);
    } else {
        ip->resultOwnership = QEL_RESULT_STATIC; // what setting it empty would leave
    }
    QelWriteInt(value, ip->resultBuffer);
}

size_t QelWriteInt(long value, char *out) {
    // Written in place: copying the digits from another buffer would read them back
    // before the stores have settled.
    int length = digitCount(magnitudeOf(value)) + (value < 0);
    out[length] = '\0';
    writeDecimal(value, out + length);
    return static_cast<size_t>(length);
}

int QelBadOption(Qel_Interp *interp, const char *word, const char *const *names, size_t count) {
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "bad option \"", word, "\": should be ", nullptr);
    for (size_t i = 0; i < count; i++) {
        const char *separator = i == 0 ? "" : count == 2 ? " or " : i + 1 == count ? ", or " : ", ";
        Qel_AppendResult(interp, separator, names[i], nullptr);
    }
    return QEL_ERROR;
}

void QelAppendShown(std::string &message, const char *bytes, size_t length) {
    for (size_t i = 0; i < length; i++) {
        if (bytes[i] == '\0') message += "\\0";
        else message += bytes[i];
    }
}
