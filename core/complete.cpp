// Completeness scanners: where does a word or a command end, and is a text made of
// complete commands? They only move a pointer (no evaluation, no allocation, no
// errors) and treat newline as white space. A scan that returns the text's NUL
// means "incomplete". Nesting deeper than the parser follows also counts as
// incomplete, which bounds the recursion whatever the input.
#include "core/script.h"

#include "qel.h"
#include "core/core.h"

#include <cctype>

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

int backslashLength(const char *p) {
    int count;
    Qel_Backslash(p, &count);
    return count;
}

class Scanner {
public:
    const char *wordEnd(const char *p, bool nested, int *semicolon);
    const char *script(const char *p, bool nested);

private:
    const char *quoted(const char *p, char terminator);
    const char *varName(const char *p);
    const char *end(const char *p) const {
        while (*p) p++;
        return p;
    }
    bool enter() { return ++depth_ <= QEL_MAX_PARSE_DEPTH; }
    void leave() { depth_--; }
    int depth_ = 0;
};

// Returns the last character of the variable reference at p (a "$").
const char *Scanner::varName(const char *p) {
    p++;
    if (*p == '{') {
        while (*p && *p != '}') p++;
        return p;
    }
    const char *name = p;
    while (isNameChar(*p)) p++;
    if (*p == '(' && p != name) {
        const char *close = quoted(p + 1, ')');
        return *close ? close + 1 : close;
    }
    return p - 1;
}

// Returns the character before the terminator, or the NUL.
const char *Scanner::quoted(const char *p, char terminator) {
    if (!enter()) return end(p);
    for (; *p && *p != terminator; p++) {
        if (*p == '\\') {
            p += backslashLength(p) - 1;
        } else if (*p == '[') {
            for (p++; *p && *p != ']';) {
                const char *last = wordEnd(p, true, nullptr);
                p = *last ? last + 1 : last;
            }
            if (!*p) break;
        } else if (*p == '$') {
            p = varName(p);
            if (!*p) break;
        }
    }
    leave();
    return *p ? p - 1 : p;
}

const char *Scanner::wordEnd(const char *p, bool nested, int *semicolon) {
    if (semicolon) *semicolon = 0;
    for (;;) {
        if (isSpace(*p)) {
            p++;
        } else if (p[0] == '\\' && p[1] == '\n') {
            p += 2;
            if (!*p) return p;
        } else {
            break;
        }
    }
    if (!enter()) return end(p);
    const char *result = nullptr;
    if (*p == '"') {
        const char *last = quoted(p + 1, '"');
        if (!*last) result = last;
        else p = last + 2;
    } else if (*p == '{') {
        int level = 1;
        for (p++; *p && level > 0; p++) {
            if (*p == '\\') p += backslashLength(p) - 1;
            else if (*p == '{') level++;
            else if (*p == '}') level--;
        }
        if (level > 0) result = p;
    }
    while (!result) {
        char c = *p;
        if (c == '[') {
            const char *close = script(p + 1, true);
            if (!*close) result = close;
            else p = close + 1;
        } else if (c == '\\') {
            if (p[1] == '\n') result = p - 1;
            else p += backslashLength(p);
        } else if (c == '$') {
            p = varName(p);
            if (*p) p++;
        } else if (c == ';') {
            if (semicolon) *semicolon = 1;
            result = p;
        } else if (isSpace(c) || (c == ']' && nested)) {
            result = p - 1;
        } else if (c == '\0') {
            result = nested ? p : p - 1;
        } else {
            p++;
        }
    }
    leave();
    return result;
}

// Returns the "]" that ends a nested script, the character before the end of a
// top-level script, or the NUL when something is left open.
const char *Scanner::script(const char *p, bool nested) {
    if (!enter()) return end(p);
    bool commentPossible = true;
    const char *result = nullptr;
    while (!result) {
        while (isSpace(*p)) {
            if (*p == '\n') commentPossible = true;
            p++;
        }
        if (commentPossible && *p == '#') {
            for (; *p && *p != '\n'; p++) {
                if (*p != '\\') continue;
                if (p[1] == '\n' && !p[2]) {
                    result = p + 2;
                    break;
                }
                p += backslashLength(p) - 1;
            }
            continue;
        }
        if (!*p) {
            result = nested ? p : p - 1;
            break;
        }
        if (nested && *p == ']') {
            result = p;
            break;
        }
        int semicolon;
        const char *last = wordEnd(p, nested, &semicolon);
        if (!*last) {
            result = last;
            break;
        }
        commentPossible = semicolon != 0;
        p = last + 1;
    }
    leave();
    return result;
}

}  // namespace

const char *QelWordEnd(const char *start, int nested, int *semicolonOut) {
    return Scanner().wordEnd(start, nested != 0, semicolonOut);
}

int Qel_CommandComplete(const char *text) {
    if (!*text) return 1;
    return *Scanner().script(text, false) != '\0';
}
