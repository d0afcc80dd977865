// The scan command: parses a string with a scanf-style template and stores the
// converted fields in variables. The whole template is read and checked first, so a
// rejected one stores nothing; then it is run over the input's bytes. Strings,
// characters and classes are plain byte work here, so a NUL byte in the input or
// the template is one more byte; numbers are read by the platform's sscanf, one
// field at a time, from where the input stands (a number never holds a NUL, so
// the rest of the input as a C string reads the same).
#include "core/core.h"
#include "commands/commands.h"
#include "vars/vars.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr int MAX_FIELDS = 20;

enum class FieldType { Integer, Unsigned, Character, Real, String, Class };

// One step of the template.
struct Directive {
    enum class Kind { Space, Byte, Field } kind;
    char byte = '\0';        // Byte: the byte the input must hold
    FieldType type = FieldType::Integer;
    bool stored = true;      // false: "%*", read and dropped
    size_t width = 0;        // 0: none
    char conversion = '\0';  // the conversion as sscanf takes it (reals read as "lf")
    bool members[256] = {};  // Class: the bytes it accepts
};

// What a stored field read: a number, or a stretch of the input.
struct Converted {
    FieldType type = FieldType::Integer;
    int integer = 0;
    unsigned natural = 0;
    double real = 0;
    std::string_view bytes;
};

int fail(Qel_Interp *interp, const char *message) {
    Qel_SetResult(interp, const_cast<char *>(message), QEL_RESULT_STATIC);
    return QEL_ERROR;
}

int badConversion(Qel_Interp *interp, char conversion) {
    char bad[2] = {conversion, '\0'};
    Qel_AppendResult(interp, "bad scan conversion character \"", bad, "\"", nullptr);
    return QEL_ERROR;
}

// Reads a character class after its "[" up to its "]". A "]" first in the class
// (after an optional "^") is a member, not the end; "x-y" between two members is
// every byte from x to y when x is not above y, else "-" is a member itself.
int readClass(Qel_Interp *interp, const char **cursor, const char *end, Directive &d) {
    const char *p = *cursor;
    bool complement = p < end && *p == '^';
    if (complement) p++;
    const char *first = p;
    if (p < end && *p == ']') p++;
    while (p < end && *p != ']') p++;
    if (p == end) return fail(interp, "unmatched [ in format string");
    for (const char *m = first; m < p; m++) {
        auto low = static_cast<unsigned char>(m[-1]), high = static_cast<unsigned char>(m[1]);
        if (*m == '-' && m > first && m + 1 < p && low <= high) {
            for (unsigned c = low; c <= high; c++) d.members[c] = true;
            m++;
        } else {
            d.members[static_cast<unsigned char>(*m)] = true;
        }
    }
    if (complement) {
        for (bool &member : d.members) member = !member;
    }
    *cursor = p + 1;
    return QEL_OK;
}

// Reads one field after its "%". Size letters are dropped: every number is read at
// the one size its storage has.
int readField(Qel_Interp *interp, const char **cursor, const char *end, Directive &d) {
    const char *p = *cursor;
    d.kind = Directive::Kind::Field;
    d.stored = !(p < end && *p == '*');
    if (!d.stored) p++;
    const char *width = p;
    for (; p < end && QelIsDigit(*p); p++) {
        if (d.width <= SIZE_MAX / 20) d.width = d.width * 10 + size_t(*p - '0');
    }
    bool hasWidth = p > width;
    while (p < end && (*p == 'l' || *p == 'h' || *p == 'L')) p++;
    char conversion = p < end ? *p : '\0';
    d.conversion = conversion;
    switch (conversion) {
    case 'd': case 'i': case 'o': case 'x': d.type = FieldType::Integer; break;
    case 'u': d.type = FieldType::Unsigned; break;
    case 'c':
        if (d.stored && hasWidth)
            return fail(interp, "field width may not be specified in %c conversion");
        d.type = FieldType::Character;
        break;
    case 'e': case 'f': case 'g': d.type = FieldType::Real; break;
    case 's': d.type = FieldType::String; break;
    case '[': d.type = FieldType::Class; break;
    default: return badConversion(interp, conversion);
    }
    p++;
    if (d.type == FieldType::Class && readClass(interp, &p, end, d) != QEL_OK) return QEL_ERROR;
    *cursor = p;
    return QEL_OK;
}

// The template as directives; false with the message in interp when it is rejected.
bool readTemplate(Qel_Interp *interp, std::string_view format, std::vector<Directive> &out,
                  int *storedOut) {
    int stored = 0;
    const char *end = format.data() + format.size();
    for (const char *p = format.data(); p < end;) {
        Directive d;
        if (QelIsSpace(*p)) {
            d.kind = Directive::Kind::Space;
            while (p < end && QelIsSpace(*p)) p++;
        } else if (*p != '%' || (p + 1 < end && p[1] == '%')) {
            d.kind = Directive::Kind::Byte;
            d.byte = *p;
            p += *p == '%' ? 2 : 1;
        } else {
            p++;
            if (readField(interp, &p, end, d) != QEL_OK) return false;
            if (d.stored && stored++ == MAX_FIELDS) {
                fail(interp, "too many fields to scan");
                return false;
            }
        }
        out.push_back(d);
    }
    *storedOut = stored;
    return true;
}

// Runs the directives over the input, one after another, until one cannot match.
// The count is that of the fields stored, or -1 when the input ran out before the
// first of them.
class Scanner {
public:
    explicit Scanner(std::string_view input)
        : at_(input.data()), end_(input.data() + input.size()) {}

    int run(const std::vector<Directive> &directives, std::vector<Converted> &fields);

private:
    enum class Step { Next, Mismatch, InputEnded };

    Step field(const Directive &d, Converted &out);
    Step number(const Directive &d, Converted &out);
    void skipSpace() {
        while (at_ < end_ && QelIsSpace(*at_)) at_++;
    }

    const char *at_;
    const char *end_;
};

int Scanner::run(const std::vector<Directive> &directives, std::vector<Converted> &fields) {
    for (const Directive &d : directives) {
        Step step = Step::Next;
        switch (d.kind) {
        case Directive::Kind::Space: skipSpace(); break;
        case Directive::Kind::Byte:
            if (d.byte == '%') skipSpace();
            if (at_ == end_) {
                step = Step::InputEnded;
            } else if (*at_ != d.byte) {
                step = Step::Mismatch;
            } else {
                at_++;
            }
            break;
        case Directive::Kind::Field: {
            Converted converted;
            converted.type = d.type;
            step = field(d, converted);
            if (step == Step::Next && d.stored) fields.push_back(converted);
            break;
        }
        }
        if (step == Step::InputEnded && fields.empty()) return -1;
        if (step != Step::Next) break;
    }
    return static_cast<int>(fields.size());
}

Scanner::Step Scanner::field(const Directive &d, Converted &out) {
    if (d.type != FieldType::Character && d.type != FieldType::Class) skipSpace();
    if (at_ == end_) return Step::InputEnded;
    size_t room = static_cast<size_t>(end_ - at_);
    size_t most = d.width && d.width < room ? d.width : room;
    const char *start = at_;
    switch (d.type) {
    case FieldType::Character:
        out.integer = static_cast<unsigned char>(*at_);
        at_ += d.width ? most : 1;
        return Step::Next;
    case FieldType::String:
        while (at_ < start + most && !QelIsSpace(*at_)) at_++;
        break;
    case FieldType::Class:
        while (at_ < start + most && d.members[static_cast<unsigned char>(*at_)]) at_++;
        if (at_ == start) return Step::Mismatch;
        break;
    default: return number(d, out);
    }
    out.bytes = std::string_view(start, size_t(at_ - start));
    return Step::Next;
}

// A number read by sscanf with the field's conversion and width.
Scanner::Step Scanner::number(const Directive &d, Converted &out) {
    char directive[40];
    const char *size = d.type == FieldType::Real ? "l" : "";
    if (d.width) {
        std::snprintf(directive, sizeof directive, "%%%zu%s%c%%n", d.width, size, d.conversion);
    } else {
        std::snprintf(directive, sizeof directive, "%%%s%c%%n", size, d.conversion);
    }
    void *storage = d.type == FieldType::Real       ? static_cast<void *>(&out.real)
                    : d.type == FieldType::Unsigned ? static_cast<void *>(&out.natural)
                                                    : static_cast<void *>(&out.integer);
    int consumed = 0;
    if (std::sscanf(at_, directive, storage, &consumed) != 1) return Step::Mismatch;
    at_ += consumed;
    return Step::Next;
}

// The value a converted field stores in its variable.
Value *fieldValue(Qel_Interp *interp, const Converted &field) {
    char buffer[32];
    switch (field.type) {
    case FieldType::Integer:
    case FieldType::Character: return QelNewIntValue(field.integer);
    case FieldType::Unsigned:
        std::snprintf(buffer, sizeof buffer, "%u", field.natural);
        return QelNewTextValue(buffer);
    case FieldType::Real:
        Qel_PrintDouble(interp, field.real, buffer);
        return QelNewTextValue(buffer);
    case FieldType::String:
    case FieldType::Class: return QelNewValue(field.bytes.data(), field.bytes.size());
    }
    return QelEmptyValue();
}

}  // namespace

int Qel_ScanCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc < 3) {
        return QelWrongArgs(interp, QelValueText(objv[0]),
                            " string format ?varName varName ...?");
    }
    std::vector<Directive> directives;
    int stored;
    if (!readTemplate(interp, QelValueView(objv[2]), directives, &stored)) return QEL_ERROR;
    if (stored != objc - 3)
        return fail(interp, "different numbers of variable names and field specifiers");

    std::vector<Converted> fields;
    int converted = Scanner(QelValueView(objv[1])).run(directives, fields);
    // The fields' bytes stay valid while storing: the command's word holds its value.
    for (size_t i = 0; i < fields.size(); i++) {
        const char *name = QelValueText(objv[3 + i]);
        Value *value = fieldValue(interp, fields[i]);
        QelHoldValue(value);
        Value *set = QelSetVarValue(interp, name, nullptr, value, QEL_VAR_SPLIT_NAME);
        QelReleaseValueHold(value);
        if (!set) {
            Qel_ResetResult(interp);
            Qel_AppendResult(interp, "couldn't set variable \"", name, "\"", nullptr);
            return QEL_ERROR;
        }
    }
    QelSetIntResult(interp, converted);
    return QEL_OK;
}
