// The list format. A list is plain text: elements separated by white space, each
// one bare, braced or quoted. This file parses lists into elements, quotes
// arbitrary strings so that they parse back to themselves, joins strings, and holds
// the separator rule and the index syntax that every list command shares.
#include "core/chars.h"
#include "qel.h"

#include <climits>
#include <cstring>

namespace {

const char *SkipSpace(const char *p) {
    while (IsSpace(*p)) p++;
    return p;
}

const char *SkipBackslash(const char *p) {
    int length;
    Qel_Backslash(p, &length);
    return p + length;
}

void SetStaticResult(Qel_Interp *interp, const char *message) {
    if (interp) Qel_SetResult(interp, const_cast<char *>(message), QEL_RESULT_STATIC);
}

// A closing brace or quote must be followed by white space or the end; the
// message shows what followed it, up to the next white space and at most 20
// characters.
void ReportJunkAfter(Qel_Interp *interp, const char *kind, const char *after) {
    if (!interp) return;
    char junk[21];
    int n = 0;
    while (n < 20 && after[n] && !IsSpace(after[n])) {
        junk[n] = after[n];
        n++;
    }
    junk[n] = '\0';
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "list element in ", kind, " followed by \"", junk,
                     "\" instead of space", nullptr);
}

// The three element scanners start at the element's first character (after any
// opening brace or quote). Each returns the end of the element's text and leaves
// *after just past the element (its closing brace or quote included), or returns
// null with the message set.

const char *ScanBare(const char *p, const char **after) {
    while (*p && !IsSpace(*p)) p = *p == '\\' ? SkipBackslash(p) : p + 1;
    *after = p;
    return p;
}

// Nested braces count; backslash sequences are skipped whole and so never count.
const char *ScanBraced(Qel_Interp *interp, const char *p, const char **after) {
    int depth = 1;
    for (;;) {
        switch (*p) {
        case '\0':
            SetStaticResult(interp, "unmatched open brace in list");
            return nullptr;
        case '\\':
            p = SkipBackslash(p);
            continue;
        case '{':
            depth++;
            break;
        case '}':
            if (--depth == 0) {
                if (p[1] && !IsSpace(p[1])) {
                    ReportJunkAfter(interp, "braces", p + 1);
                    return nullptr;
                }
                *after = p + 1;
                return p;
            }
            break;
        }
        p++;
    }
}

const char *ScanQuoted(Qel_Interp *interp, const char *p, const char **after) {
    for (;;) {
        switch (*p) {
        case '\0':
            SetStaticResult(interp, "unmatched open quote in list");
            return nullptr;
        case '\\':
            p = SkipBackslash(p);
            continue;
        case '"':
            if (p[1] && !IsSpace(p[1])) {
                ReportJunkAfter(interp, "quotes", p + 1);
                return nullptr;
            }
            *after = p + 1;
            return p;
        }
        p++;
    }
}

// Copies count characters of source, replacing backslash sequences by their
// characters, and NUL-terminates; returns the position of the NUL.
char *Collapse(int count, const char *source, char *destination) {
    const char *end = source + (count > 0 ? count : 0);
    while (source < end) {
        const void *found = std::memchr(source, '\\', size_t(end - source));
        const char *plainEnd = found ? static_cast<const char *>(found) : end;
        size_t plain = size_t(plainEnd - source);
        std::memcpy(destination, source, plain);
        destination += plain;
        source = plainEnd;
        if (source < end) {
            int length;
            *destination++ = Qel_Backslash(source, &length);
            source += length;
        }
    }
    *destination = '\0';
    return destination;
}

} // namespace

extern "C" {

int QelFindElement(Qel_Interp *interp, const char *list, const char **elementOut,
                   const char **nextOut, int *sizeOut, int *braceOut) {
    const char *start = SkipSpace(list);
    const char *after;
    const char *end;
    int braced = 0;
    if (*start == '{') {
        braced = 1;
        end = ScanBraced(interp, ++start, &after);
    } else if (*start == '"') {
        end = ScanQuoted(interp, ++start, &after);
    } else {
        end = ScanBare(start, &after);
    }
    if (!end) return QEL_ERROR;
    *elementOut = start;
    *nextOut = SkipSpace(after);
    if (sizeOut) *sizeOut = int(end - start);
    if (braceOut) *braceOut = braced;
    return QEL_OK;
}

void QelCopyAndCollapse(int count, const char *source, char *destination) {
    Collapse(count, source, destination);
}

// One allocation holds the element pointers and then the element texts. Every
// element but the first follows white space, so the white-space count plus two
// (the first element and the terminating null) bounds the slots; the texts never
// need more room than the list itself.
int Qel_SplitList(Qel_Interp *interp, const char *list, int *countOut, char ***vectorOut) {
    size_t spaces = 0;
    const char *listEnd = list;
    for (; *listEnd; listEnd++) spaces += IsSpace(*listEnd);
    size_t slots = spaces + 2;
    size_t length = size_t(listEnd - list);
    char **vector = static_cast<char **>(QelAlloc(slots * sizeof(char *) + length + 1));
    char *text = reinterpret_cast<char *>(vector + slots);

    size_t count = 0;
    for (const char *p = list; *p;) {
        const char *element;
        int size, braced;
        if (QelFindElement(interp, p, &element, &p, &size, &braced) != QEL_OK) {
            QelFree(vector);
            return QEL_ERROR;
        }
        if (element == listEnd) break; // only trailing white space was left
        if (count + 1 >= slots) {
            QelFree(vector);
            SetStaticResult(interp, "internal error in Qel_SplitList");
            return QEL_ERROR;
        }
        vector[count++] = text;
        if (braced) {
            std::memcpy(text, element, size_t(size));
            text[size] = '\0';
            text += size + 1;
        } else {
            text = Collapse(size, element, text) + 1;
        }
    }
    vector[count] = nullptr;
    *countOut = int(count);
    *vectorOut = vector;
    return QEL_OK;
}

int Qel_ScanElement(const char *text, int *flagsOut) {
    if (!text) text = "";
    int flags = 0;
    int depth = 0;
    if (*text == '\0' || *text == '{' || *text == '"') flags |= QEL_ELEMENT_NEEDS_BRACES;
    const char *p = text;
    for (; *p; p++) {
        switch (*p) {
        case '{':
            depth++;
            break;
        case '}':
            if (--depth < 0) flags |= QEL_ELEMENT_NO_BRACES | QEL_ELEMENT_UNBALANCED;
            break;
        case '[': case '$': case ';':
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
            flags |= QEL_ELEMENT_NEEDS_BRACES;
            break;
        case '\\':
            // A trailing backslash would escape the closing brace, and inside
            // braces backslash-newline is still substituted: only backslashes
            // quote these faithfully.
            if (p[1] == '\0' || p[1] == '\n') {
                flags = QEL_ELEMENT_NO_BRACES;
            } else {
                p = SkipBackslash(p) - 1;
                flags |= QEL_ELEMENT_NEEDS_BRACES;
            }
            break;
        }
    }
    if (depth != 0) flags = QEL_ELEMENT_NO_BRACES | QEL_ELEMENT_UNBALANCED;
    *flagsOut = flags;
    size_t length = size_t(p - text);
    if (length > size_t(INT_MAX - 2) / 2)
        Qel_Panic("Qel_ScanElement: element of %zu characters is too long", length);
    return int(2 * length + 2);
}

int Qel_ConvertElement(const char *text, char *destination, int flags) {
    char *out = destination;
    if (!text || !*text) {
        std::memcpy(out, "{}", 3);
        return 2;
    }
    if ((flags & QEL_ELEMENT_NEEDS_BRACES) && !(flags & QEL_ELEMENT_NO_BRACES)) {
        size_t length = std::strlen(text);
        *out++ = '{';
        std::memcpy(out, text, length);
        out += length;
        *out++ = '}';
        *out = '\0';
        return int(out - destination);
    }
    // A leading brace would start a braced element, so it is always escaped, and
    // then every brace must be, to keep the escaped ones balanced.
    const char *p = text;
    if (*p == '{') {
        *out++ = '\\';
        *out++ = '{';
        p++;
        flags |= QEL_ELEMENT_UNBALANCED;
    }
    for (; *p; p++) {
        char escape = 0;
        switch (*p) {
        case ']': case '[': case '$': case ';': case ' ': case '\\': case '"':
            escape = *p;
            break;
        case '{': case '}':
            if (flags & QEL_ELEMENT_UNBALANCED) escape = *p;
            break;
        case '\f': escape = 'f'; break;
        case '\n': escape = 'n'; break;
        case '\r': escape = 'r'; break;
        case '\t': escape = 't'; break;
        case '\v': escape = 'v'; break;
        }
        if (escape) {
            *out++ = '\\';
            *out++ = escape;
        } else {
            *out++ = *p;
        }
    }
    *out = '\0';
    return int(out - destination);
}

char *Qel_Merge(int count, const char *const *strings) {
    constexpr int LOCAL_FLAGS = 20;
    int localFlags[LOCAL_FLAGS];
    int *flags = localFlags;
    if (count > LOCAL_FLAGS) flags = static_cast<int *>(QelAlloc(size_t(count) * sizeof(int)));
    size_t total = 1;
    for (int i = 0; i < count; i++) total += size_t(Qel_ScanElement(strings[i], &flags[i])) + 1;

    char *result = static_cast<char *>(QelAlloc(total));
    char *out = result;
    for (int i = 0; i < count; i++) {
        out += Qel_ConvertElement(strings[i], out, flags[i]);
        *out++ = ' ';
    }
    if (out > result) out--; // the last separator
    *out = '\0';
    if (flags != localFlags) QelFree(flags);
    return result;
}

char *Qel_Concat(int count, const char *const *strings) {
    size_t total = 1;
    for (int i = 0; i < count; i++) total += std::strlen(strings[i]) + 1;
    char *result = static_cast<char *>(QelAlloc(total));
    char *out = result;
    for (int i = 0; i < count; i++) {
        const char *start = SkipSpace(strings[i]);
        const char *end = start + std::strlen(start);
        while (end > start && IsSpace(end[-1])) end--;
        if (end == start) continue;
        std::memcpy(out, start, size_t(end - start));
        out += end - start;
        *out++ = ' ';
    }
    if (out > result) out--;
    *out = '\0';
    return result;
}

// An element goes straight after the start of the text or after an opening
// sublist brace; after white space it needs no separator either, unless that
// white space is escaped and so belongs to the previous element.
int QelNeedSpace(const char *start, const char *end) {
    if (end == start) return 0;
    const char *p = end - 1;
    if (*p != '{') return IsSpace(*p) && (p == start || p[-1] != '\\') ? 0 : 1;
    while (p > start && p[-1] == '{') p--;
    if (p == start) return 0;
    return IsSpace(p[-1]) ? 0 : 1;
}

int QelGetListIndex(Qel_Interp *interp, const char *text, int *indexOut) {
    if (IsDigit(*text) || *text == '-') {
        int index;
        if (Qel_GetInt(interp, text, &index) != QEL_OK) return QEL_ERROR;
        *indexOut = index < 0 ? 0 : index;
        return QEL_OK;
    }
    size_t length = std::strlen(text);
    if (length <= 3 && std::strncmp(text, "end", length) == 0) {
        *indexOut = INT_MAX; // callers clamp it to their last element
        return QEL_OK;
    }
    if (interp)
        Qel_AppendResult(interp, "bad index \"", text, "\": must be integer or \"end\"",
                         nullptr);
    return QEL_ERROR;
}

} // extern "C"
