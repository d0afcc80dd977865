// The scan command: parses a string with a scanf-style template and stores the
// converted fields in variables. The template is checked and translated here, so
// that the platform's sscanf sees only conversions whose storage was sized for
// them: every field, suppressed or not, must be one of the known conversions, and
// character classes end where sscanf ends them.
#include "core/core.h"
#include "commands/commands.h"
#include "vars/vars.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr int MAX_FIELDS = 20;

enum class FieldType { Integer, Unsigned, Character, Real, String };

struct ScanField {
    FieldType type;
    size_t offset; // in 8-byte words, into the storage block
};

// The template translated for sscanf, with the fields it stores.
struct Translation {
    size_t inputLength; // of the string scanned
    std::string pattern;
    ScanField fields[MAX_FIELDS];
    int count = 0;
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

// Copies a character class from its "[" to its "]". As in sscanf, a "]" first in the
// class (after an optional "^") is a member, not the end.
int copyClass(Qel_Interp *interp, const char **cursor, std::string &pattern) {
    const char *p = *cursor;
    const char *start = p++;
    if (*p == '^') p++;
    if (*p == ']') p++;
    while (*p && *p != ']') p++;
    if (!*p) return fail(interp, "unmatched [ in format string");
    pattern.append(start, p + 1 - start);
    *cursor = p + 1;
    return QEL_OK;
}

// Translates one field after its "%". Size letters are dropped: every stored value
// has the one size its storage was made for. A string field's width is cut to the
// input's length, which it cannot pass anyway: sscanf (and a sanitizer watching it)
// may take the width as the size of the storage, which holds only the input.
// True when the decimal digits say more than limit.
bool exceeds(std::string_view digits, size_t limit) {
    size_t value = 0;
    for (char digit : digits) {
        value = value * 10 + static_cast<size_t>(digit - '0');
        if (value > limit) return true;
    }
    return false;
}

int translateField(Qel_Interp *interp, const char **cursor, Translation &t) {
    const char *p = *cursor;
    bool stored = *p != '*';
    if (!stored) t.pattern += *p++;
    const char *width = p;
    while (QelIsDigit(*p)) p++;
    bool hasWidth = p > width;
    std::string_view widthText(width, static_cast<size_t>(p - width));
    while (*p == 'l' || *p == 'h' || *p == 'L') p++;
    if (hasWidth && (*p == 's' || *p == '[') && exceeds(widthText, t.inputLength)) {
        t.pattern += std::to_string(t.inputLength > 0 ? t.inputLength : 1);
    } else {
        t.pattern += widthText;
    }
    if (stored && t.count == MAX_FIELDS) return fail(interp, "too many fields to scan");
    FieldType type;
    switch (*p) {
    case 'd': case 'i': case 'o': case 'x': type = FieldType::Integer; break;
    case 'u': type = FieldType::Unsigned; break;
    case 'c':
        if (stored && hasWidth)
            return fail(interp, "field width may not be specified in %c conversion");
        type = FieldType::Character;
        break;
    case 'e': case 'f': case 'g':
        t.pattern += 'l'; // read into a double
        type = FieldType::Real;
        break;
    case 's': case '[': type = FieldType::String; break;
    default: return badConversion(interp, *p);
    }
    if (*p == '[') {
        if (copyClass(interp, &p, t.pattern) != QEL_OK) return QEL_ERROR;
    } else {
        t.pattern += *p++;
    }
    if (stored) t.fields[t.count++] = ScanField{type, 0};
    *cursor = p;
    return QEL_OK;
}

int translate(Qel_Interp *interp, const char *format, Translation &t) {
    for (const char *p = format; *p;) {
        t.pattern += *p;
        if (*p++ != '%') continue;
        if (*p == '%') {
            t.pattern += *p++;
            continue;
        }
        if (translateField(interp, &p, t) != QEL_OK) return QEL_ERROR;
    }
    return QEL_OK;
}

// The fields' storage in one block: 8 bytes for numbers and characters, the
// input's length and a NUL for strings, each rounded up to whole 8-byte words.
// Short inputs fit on the stack.
class Storage {
public:
    Storage(Translation &t, size_t inputLength) {
        size_t words = 0;
        for (int i = 0; i < t.count; i++) {
            t.fields[i].offset = words;
            words += t.fields[i].type == FieldType::String ? (inputLength + 1 + 7) / 8 : 1;
        }
        if (words > INLINE_WORDS) {
            heap_.reset(new uint64_t[words]);
            words_ = heap_.get();
        }
    }
    uint64_t *slot(const ScanField &field) { return words_ + field.offset; }

private:
    static constexpr size_t INLINE_WORDS = 64;
    uint64_t inline_[INLINE_WORDS];
    std::unique_ptr<uint64_t[]> heap_;
    uint64_t *words_ = inline_;
};

// The value of a converted field, as its variable receives it.
Value *fieldValue(Qel_Interp *interp, const ScanField &field, const uint64_t *slot) {
    char buffer[32];
    switch (field.type) {
    case FieldType::Integer: {
        int value;
        std::memcpy(&value, slot, sizeof value);
        return QelNewIntValue(value);
    }
    case FieldType::Unsigned: {
        unsigned value;
        std::memcpy(&value, slot, sizeof value);
        std::snprintf(buffer, sizeof buffer, "%u", value);
        return QelNewTextValue(buffer);
    }
    case FieldType::Character:
        return QelNewIntValue(*reinterpret_cast<const unsigned char *>(slot));
    case FieldType::Real: {
        double value;
        std::memcpy(&value, slot, sizeof value);
        Qel_PrintDouble(interp, value, buffer);
        return QelNewTextValue(buffer);
    }
    case FieldType::String:
        return QelNewTextValue(reinterpret_cast<const char *>(slot));
    }
    return QelEmptyValue();
}

}  // namespace

int Qel_ScanCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    if (objc < 3) {
        return QelWrongArgs(interp, QelValueText(objv[0]),
                            " string format ?varName varName ...?");
    }
    Translation t;
    const char *input = QelValueText(objv[1]);
    t.inputLength = QelValueLength(objv[1]);
    if (translate(interp, QelValueText(objv[2]), t) != QEL_OK) return QEL_ERROR;
    if (t.count != objc - 3)
        return fail(interp, "different numbers of variable names and field specifiers");

    Storage storage(t, t.inputLength);
    void *slots[MAX_FIELDS] = {};
    for (int i = 0; i < t.count; i++) slots[i] = storage.slot(t.fields[i]);
    int converted = std::sscanf(input, t.pattern.c_str(), slots[0], slots[1], slots[2], slots[3],
                                slots[4], slots[5], slots[6], slots[7], slots[8], slots[9],
                                slots[10], slots[11], slots[12], slots[13], slots[14], slots[15],
                                slots[16], slots[17], slots[18], slots[19]);

    int toStore = converted < t.count ? converted : t.count;
    for (int i = 0; i < toStore; i++) {
        const char *name = QelValueText(objv[3 + i]);
        Value *value = fieldValue(interp, t.fields[i], storage.slot(t.fields[i]));
        QelHoldValue(value);
        Value *stored = QelSetVarValue(interp, name, nullptr, value, QEL_VAR_SPLIT_NAME);
        QelReleaseValueHold(value);
        if (!stored) {
            Qel_ResetResult(interp);
            Qel_AppendResult(interp, "couldn't set variable \"", name, "\"", nullptr);
            return QEL_ERROR;
        }
    }
    QelSetIntResult(interp, converted);
    return QEL_OK;
}
