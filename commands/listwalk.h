// Walking a list element by element over its text, for the commands that copy the
// untouched parts of a list verbatim (llength, lindex, linsert, lrange, lreplace).
#pragma once

#include "core/core.h"
#include "qel.h"

#include <climits>

struct ListCursor {
    Qel_Interp *interp;
    const char *p;             // where the next element's search starts
    const char *start = nullptr;   // first character of the current element, quote or brace included
    const char *element = nullptr; // its text inside the braces or quotes
    int size = 0;
    int brace = 0;

    // 1 when an element was found, 0 at the end of the list, -1 on a malformed list.
    int next() {
        while (QelIsSpace(*p)) p++;
        if (!*p) return 0;
        start = p;
        const char *after;
        if (QelFindElement(interp, p, &element, &after, &size, &brace) != QEL_OK) return -1;
        p = after;
        return 1;
    }
    // Just after the current element, its closing brace or quote included.
    const char *end() const {
        const char *e = element + size;
        while (*e && !QelIsSpace(*e)) e++;
        return e;
    }
};

constexpr int QEL_INDEX_END = INT_MAX;

// A non-empty prefix of "end".
bool QelIsEndWord(const char *word);

// Drops trailing white space that is not escaped by a backslash.
const char *QelTrimListEnd(const char *start, const char *end);
