// Character classes of the C locale, from one table: every test of white space,
// digits, letters and name characters in the library goes through it, so a
// script reads the same whatever the host's locale. They take any char, signed or
// not, where <cctype> is undefined for negative values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum : uint8_t {
    QEL_CLASS_SPACE = 0x1, // space, tab, newline, vertical tab, form feed, carriage return
    QEL_CLASS_DIGIT = 0x2, // 0-9
    QEL_CLASS_UPPER = 0x4, // A-Z
    QEL_CLASS_LOWER = 0x8, // a-z
    QEL_CLASS_UNDERSCORE = 0x10,
};

constexpr std::array<uint8_t, 256> QelMakeCharClasses() {
    std::array<uint8_t, 256> classes{};
    for (int c = 0; c < 256; c++) {
        uint8_t bits = 0;
        if (c == ' ' || (c >= '\t' && c <= '\r')) bits |= QEL_CLASS_SPACE;
        if (c >= '0' && c <= '9') bits |= QEL_CLASS_DIGIT;
        if (c >= 'A' && c <= 'Z') bits |= QEL_CLASS_UPPER;
        if (c >= 'a' && c <= 'z') bits |= QEL_CLASS_LOWER;
        if (c == '_') bits |= QEL_CLASS_UNDERSCORE;
        classes[static_cast<size_t>(c)] = bits;
    }
    return classes;
}

inline constexpr std::array<uint8_t, 256> qelCharClasses = QelMakeCharClasses();

inline bool QelCharIs(char c, uint8_t classes) {
    return (qelCharClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

inline bool QelIsSpace(char c) { return QelCharIs(c, QEL_CLASS_SPACE); }

inline bool QelIsDigit(char c) { return QelCharIs(c, QEL_CLASS_DIGIT); }

inline bool QelIsUpper(char c) { return QelCharIs(c, QEL_CLASS_UPPER); }

inline bool QelIsLower(char c) { return QelCharIs(c, QEL_CLASS_LOWER); }

inline bool QelIsAlpha(char c) { return QelCharIs(c, QEL_CLASS_UPPER | QEL_CLASS_LOWER); }

inline bool QelIsAlnum(char c) {
    return QelCharIs(c, QEL_CLASS_UPPER | QEL_CLASS_LOWER | QEL_CLASS_DIGIT);
}

// A character of a variable name or a word: a letter, a digit or "_".
inline bool QelIsNameChar(char c) {
    return QelCharIs(c, QEL_CLASS_UPPER | QEL_CLASS_LOWER | QEL_CLASS_DIGIT | QEL_CLASS_UNDERSCORE);
}

inline char QelToLower(char c) { return QelIsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

inline char QelToUpper(char c) { return QelIsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
