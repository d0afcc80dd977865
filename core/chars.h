// Character classes of the C locale for the list, number and string code. They take
// any char, signed or not, where <cctype> is undefined for negative values, and never
// depend on the host's locale.
#pragma once

// isspace: space, tab, newline, vertical tab, form feed, carriage return.
inline bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

inline bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

inline bool IsAlpha(char c) { return IsLower(c) || IsUpper(c); }
