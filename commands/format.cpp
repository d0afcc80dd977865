// The format command: builds a string from a printf-style template and arguments,
// read as values (a number argument keeps its number form, a string its length).
// The template is read here field by field; each field reaches the platform's
// snprintf only as a directive rebuilt from what was read (one conversion, at
// most one of each flag, bounded numbers), with room reserved for its output first.
// Room is counted in 64 bits, so no width or precision can overflow the arithmetic.
#include "core/core.h"
#include "commands/commands.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Digits of a width or precision stop counting here: any larger value is huge.
constexpr uint64_t NUMBER_CEILING = uint64_t(1) << 40;
// A result is a string whose length must fit an int.
constexpr uint64_t MAX_RESULT = INT_MAX - 1;

const char tooLong[] = "formatted string too long";

// Fields wider than this are padded in pieces, each followed by a look at the clock.
constexpr uint64_t WIDE_FIELD = 1 << 16;
constexpr size_t PADDING_PIECE = 1 << 20;
// The most a wide field's value may print as for it to be padded that way.
constexpr int WIDE_FIELD_TEXT = 512;
// A precision more than any integer's digits, at which a long one is printed first.
constexpr uint64_t SHORT_PRECISION = 40;

// The result being built: inline storage first, allocated once it outgrows that.
class Output {
public:
    ~Output() {
        if (text_ != inline_) QelFree(text_);
    }

    // Makes room for `room` more bytes and a NUL; false if the result would be too long.
    bool reserve(uint64_t room) {
        uint64_t needed = length_ + room;
        if (needed > MAX_RESULT) return false;
        if (needed + 1 <= capacity_) return true;
        size_t capacity = needed < MAX_RESULT / 2 ? 2 * needed + 1 : MAX_RESULT + 1;
        if (!QelValueFits(needed, capacity)) return false;
        auto *text = static_cast<char *>(QelAlloc(capacity));
        std::memcpy(text, text_, length_);
        if (text_ != inline_) QelFree(text_);
        text_ = text;
        capacity_ = capacity;
        return true;
    }

    bool literal(const char *bytes, size_t count) {
        if (!reserve(count)) return false;
        std::memcpy(text_ + length_, bytes, count);
        length_ += count;
        return true;
    }

    // Formats one value with `directive` after reserving `room`; if the platform needs
    // more than that, the field is formatted again with what it asked for.
    template <typename T> bool field(const char *directive, T value, uint64_t room) {
        for (;;) {
            if (!reserve(room)) return false;
            size_t available = capacity_ - length_;
            int written = std::snprintf(text_ + length_, available, directive, value);
            if (written < 0) return false;
            if (static_cast<size_t>(written) < available) {
                length_ += static_cast<size_t>(written);
                return true;
            }
            room = static_cast<uint64_t>(written);
        }
    }

    // Appends `count` copies of `byte`; false if the result would be too long or a
    // time limit ends the work on the way.
    bool repeat(char byte, uint64_t count) {
        if (!reserve(count)) return false;
        while (count > 0) {
            size_t piece = count < PADDING_PIECE ? size_t(count) : PADDING_PIECE;
            std::memset(text_ + length_, byte, piece);
            length_ += piece;
            count -= piece;
            if (QelLimitTimeUp()) return false;
        }
        return true;
    }

    void toResult(Qel_Interp *interp) {
        text_[length_] = '\0';
        if (std::strlen(text_) != length_) { // a NUL byte among them: keep every byte
            QelSetResultValue(interp, QelNewValue(text_, length_));
        } else if (text_ == inline_) {
            Qel_SetResult(interp, text_, QEL_RESULT_VOLATILE);
        } else {
            Qel_SetResult(interp, text_, QEL_RESULT_DYNAMIC);
            text_ = inline_;
        }
    }

private:
    char inline_[QEL_RESULT_SIZE + 1];
    char *text_ = inline_;
    size_t length_ = 0;
    size_t capacity_ = sizeof inline_;
};

uint64_t readDigits(const char **p) {
    uint64_t value = 0;
    for (; QelIsDigit(**p); ++*p)
        if (value < NUMBER_CEILING) value = value * 10 + uint64_t(**p - '0');
    return value;
}

char *writeNumber(char *out, uint64_t value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (count) *out++ = digits[--count];
    return out;
}

int fail(Qel_Interp *interp, const char *message) {
    Qel_SetResult(interp, const_cast<char *>(message), QEL_RESULT_STATIC);
    return QEL_ERROR;
}

// One field as read from the template.
struct Field {
    char flags[6] = {};      // each of "-#0 +" at most once, in the order first seen
    uint64_t width = 0;      // 0: none
    bool hasPrecision = false;
    uint64_t precision = 0;
    bool isShort = false;    // "h": integers print as 16-bit values
    char conversion = '\0';

    // No flags, width, precision or size: the value prints as it is.
    bool plain() const { return !flags[0] && !width && !hasPrecision && !isShort; }

    void addFlag(char flag) {
        size_t count = std::strlen(flags);
        if (!std::memchr(flags, flag, count)) flags[count] = flag;
    }

    // The directive for snprintf; `precision` must be below 2^31 when present.
    void directive(char *out, char converted) const {
        *out++ = '%';
        for (const char *f = flags; *f; f++) *out++ = *f;
        if (width) out = writeNumber(out, width);
        if (hasPrecision) {
            *out++ = '.';
            if (precision) out = writeNumber(out, precision);
        }
        if (isShort) *out++ = 'h';
        *out++ = converted;
        *out = '\0';
    }
};

class Formatter {
public:
    Formatter(Qel_Interp *interp, int objc, Value *const *objv)
        : interp_(interp), objc_(objc), objv_(objv) {}

    int run(const char *format, size_t length);

private:
    enum class Mode { Unknown, Sequential, Positional };

    int field(const char **p);
    int readKind(const char **p);
    int nextArgument(Value **argument);
    int starValue(int *value);
    int missingArgument();
    int convert(Field &field, Value *argument);
    int string(const Field &f, Value *argument);
    template <typename T> int emit(const Field &f, char converted, T value, uint64_t figure);
    template <typename T> int emitWide(Field f, char converted, T value, bool digits);
    // A value refused by a limit fails with the limit's message.
    int overflow() {
        Interp *ip = QelAsInterp(interp_);
        return QelLimitReached(ip) ? QelLimitFailure(ip) : fail(interp_, tooLong);
    }

    Qel_Interp *interp_;
    int objc_;
    Value *const *objv_;
    const char *end_ = nullptr; // of the template
    int next_ = 2; // word of the next argument
    Mode mode_ = Mode::Unknown;
    Output out_;
};

// The template is `length` bytes followed by a NUL; a NUL byte inside it is
// copied like any other.
int Formatter::run(const char *format, size_t length) {
    const char *p = format;
    end_ = format + length;
    while (p < end_) {
        const void *percent = std::memchr(p, '%', size_t(end_ - p));
        const char *stop = percent ? static_cast<const char *>(percent) : end_;
        if (!out_.literal(p, size_t(stop - p))) return overflow();
        p = stop;
        if (p == end_) break;
        if (p[1] == '%') {
            if (!out_.literal("%", 1)) return overflow();
            p += 2;
            continue;
        }
        p++;
        if (field(&p) != QEL_OK) return QEL_ERROR;
        if (QelLimitTimeUp()) return QelLimitFailure(QelAsInterp(interp_));
    }
    out_.toResult(interp_);
    return QEL_OK;
}

int Formatter::missingArgument() {
    return fail(interp_, mode_ == Mode::Positional
                             ? "\"%n$\" argument index out of range"
                             : "not enough arguments for all format specifiers");
}

int Formatter::nextArgument(Value **argument) {
    if (next_ >= objc_) return missingArgument();
    *argument = objv_[next_++];
    return QEL_OK;
}

int Formatter::starValue(int *value) {
    Value *argument;
    if (nextArgument(&argument) != QEL_OK) return QEL_ERROR;
    return QelGetIntFromValue(interp_, argument, value);
}

// Reads an "n$" prefix if there is one, and settles which kind of template this is.
int Formatter::readKind(const char **p) {
    const char *digits = *p;
    uint64_t index = readDigits(p);
    Mode kind = Mode::Sequential;
    if (*p > digits && **p == '$') {
        kind = Mode::Positional;
        ++*p;
    } else {
        *p = digits; // the digits were the width
    }
    if (mode_ == Mode::Unknown) mode_ = kind;
    if (kind != mode_) return fail(interp_, "cannot mix \"%\" and \"%n$\" conversion specifiers");
    if (kind == Mode::Positional) {
        if (index == 0 || index > uint64_t(objc_ - 2)) return missingArgument();
        next_ = int(index) + 1;
    }
    return QEL_OK;
}

// Reads one field after its "%" and formats it.
int Formatter::field(const char **cursor) {
    const char *p = *cursor;
    if (readKind(&p) != QEL_OK) return QEL_ERROR;
    Field f;
    for (; *p && std::strchr("-#0 +", *p); p++) f.addFlag(*p);
    if (*p == '*') {
        int width;
        if (starValue(&width) != QEL_OK) return QEL_ERROR;
        f.width = width < 0 ? 0 : uint64_t(width);
        p++;
    } else {
        f.width = readDigits(&p);
    }
    if (*p == '.') {
        p++;
        f.hasPrecision = true;
        if (*p == '*') {
            int precision;
            if (starValue(&precision) != QEL_OK) return QEL_ERROR;
            f.hasPrecision = precision >= 0; // a negative precision is no precision
            f.precision = f.hasPrecision ? uint64_t(precision) : 0;
            p++;
        } else {
            f.precision = readDigits(&p);
        }
    }
    if (*p == 'l') {
        p++;
    } else if (*p == 'h') {
        f.isShort = true;
        p++;
    }
    Value *argument;
    if (nextArgument(&argument) != QEL_OK) return QEL_ERROR;
    if (p == end_) return fail(interp_, "format string ended in middle of field specifier");
    f.conversion = *p;
    *cursor = p + 1;
    return convert(f, argument);
}

// Formats `value` with the field's directive under `converted`, reserving the
// larger of `figure` and the width. A precision too large to print fails here,
// before the directive is built, because its room exceeds any result.
template <typename T>
int Formatter::emit(const Field &f, char converted, T value, uint64_t figure) {
    uint64_t room = figure > f.width ? figure : f.width;
    if (!out_.reserve(room)) return overflow();
    // An integer's precision beyond its width is all zeros in front of its digits.
    bool longDigits = f.hasPrecision && f.precision > WIDE_FIELD && f.width <= f.precision &&
                      std::strchr("diouxX", converted);
    if (longDigits) return emitWide(f, converted, value, true);
    if (f.width > WIDE_FIELD && figure < WIDE_FIELD_TEXT) {
        return emitWide(f, converted, value, false);
    }
    char directive[40];
    f.directive(directive, converted);
    return out_.field(directive, value, room) ? QEL_OK : overflow();
}

// A wide field is printed at its own width and once one byte wider (or, for the
// zeros of an integer's long precision, at a short precision and one digit more):
// where the two first differ is where the padding goes, and the byte there is the
// padding. Its room is reserved already.
template <typename T> int Formatter::emitWide(Field f, char converted, T value, bool digits) {
    uint64_t wanted = digits ? f.precision : f.width;
    char directive[40];
    char plain[WIDE_FIELD_TEXT + 1], wider[WIDE_FIELD_TEXT + 2];
    uint64_t &size = digits ? f.precision : f.width;
    size = digits ? SHORT_PRECISION : 0;
    f.width = 0; // under a long precision it adds nothing
    f.directive(directive, converted);
    int length = std::snprintf(plain, sizeof plain, directive, value);
    if (length < 0 || length >= WIDE_FIELD_TEXT) return overflow();
    uint64_t shown = digits ? SHORT_PRECISION : uint64_t(length);
    if (wanted <= shown) return out_.literal(plain, size_t(length)) ? QEL_OK : overflow();
    size = shown + 1;
    f.directive(directive, converted);
    std::snprintf(wider, sizeof wider, directive, value);
    int at = 0;
    while (at < length && plain[at] == wider[at]) at++;
    bool written = out_.literal(plain, size_t(at)) && out_.repeat(wider[at], wanted - shown) &&
                   out_.literal(plain + at, size_t(length - at));
    return written ? QEL_OK : overflow();
}

int Formatter::convert(Field &f, Value *argument) {
    switch (f.conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': {
        int value;
        if (QelGetIntFromValue(interp_, argument, &value) != QEL_OK) return QEL_ERROR;
        uint64_t figure = f.precision + 40;
        bool isDecimal = f.conversion == 'd' || f.conversion == 'i';
        if (isDecimal && f.plain()) { // the common case, without the platform routine
            char digits[16], *end = digits;
            if (value < 0) *end++ = '-';
            end = writeNumber(end, value < 0 ? 0 - uint64_t(int64_t(value)) : uint64_t(value));
            return out_.literal(digits, size_t(end - digits)) ? QEL_OK : overflow();
        }
        if (isDecimal) return emit(f, 'd', value, figure);
        return emit(f, f.conversion, static_cast<unsigned>(value), figure);
    }
    case 'c': {
        int value;
        if (QelGetIntFromValue(interp_, argument, &value) != QEL_OK) return QEL_ERROR;
        f.isShort = f.hasPrecision = false; // neither means anything to a character
        return emit(f, 'c', value, 1);
    }
    case 's': return string(f, argument);
    case 'e': case 'E': case 'f': case 'g': case 'G': {
        double value;
        if (QelGetDoubleFromValue(interp_, argument, &value) != QEL_OK) return QEL_ERROR;
        f.isShort = false;
        // A sign, 309 integer digits, the point and the fraction fit in this.
        return emit(f, f.conversion, value, (f.hasPrecision ? f.precision : 6) + 320);
    }
    default: {
        char bad[2] = {f.conversion, '\0'};
        Qel_AppendResult(interp_, "bad field specifier \"", bad, "\"", nullptr);
        return QEL_ERROR;
    }
    }
}

// A string field: every byte of the argument (NULs too), cut to the precision and
// padded with spaces to the width, on the left unless "-" is given; no other flag
// changes a string.
int Formatter::string(const Field &f, Value *argument) {
    const char *text = QelValueText(argument);
    uint64_t length = QelValueLength(argument);
    if (f.hasPrecision && f.precision < length) length = f.precision;
    uint64_t padding = f.width > length ? f.width - length : 0;
    bool left = std::strchr(f.flags, '-') != nullptr;
    bool written = (left || out_.repeat(' ', padding)) && out_.literal(text, size_t(length)) &&
                   (!left || out_.repeat(' ', padding));
    return written ? QEL_OK : overflow();
}

}  // namespace

int Qel_FormatCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc < 2) return QelWrongArgs(interp, QelValueText(objv[0]), " formatString ?arg arg ...?");
    Formatter formatter(interp, objc, objv);
    return formatter.run(QelValueText(objv[1]), QelValueLength(objv[1]));
}
