// The list format. A list is plain text: elements separated by white space, each
// one bare, braced or quoted. This file parses lists into elements, quotes
// arbitrary strings so that they parse back to themselves, joins strings, and holds
// the separator rule and the index syntax that every list command shares.
#include "core/list.h"

#include "core/limits.h"
#include "core/chars.h"
#include "core/memory.h"
#include "qel.h"
#include "core/core.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Character tables, so that the loops over element text test one byte per
// character. Indexed by the character as an unsigned byte.
using CharTable = std::array<uint8_t, 256>;
constexpr const char spaces[] = " \t\n\v\f\r";

// The characters at which each element scanner must look closer.
enum : uint8_t { STOP_BARE = 1, STOP_BRACED = 2, STOP_QUOTED = 4 };
constexpr CharTable stops = [] {
    CharTable t{};
    t[0] = t['\\'] = STOP_BARE | STOP_BRACED | STOP_QUOTED;
    for (char c : std::string_view(spaces)) t[uint8_t(c)] = STOP_BARE;
    t['{'] = t['}'] = STOP_BRACED;
    t['"'] = STOP_QUOTED;
    return t;
}();

const char *SkipTo(const char *p, uint8_t kind) {
    while (!(stops[uint8_t(*p)] & kind)) p++;
    return p;
}

// How Qel_ScanElement treats each character.
enum : uint8_t { SCAN_PLAIN, SCAN_END, SCAN_NEEDS_BRACES, SCAN_OPEN, SCAN_CLOSE, SCAN_BACKSLASH };
constexpr CharTable scanClasses = [] {
    CharTable t{};
    t[0] = SCAN_END;
    for (char c : std::string_view("[$;")) t[uint8_t(c)] = SCAN_NEEDS_BRACES;
    for (char c : std::string_view(spaces)) t[uint8_t(c)] = SCAN_NEEDS_BRACES;
    t['{'] = SCAN_OPEN;
    t['}'] = SCAN_CLOSE;
    t['\\'] = SCAN_BACKSLASH;
    return t;
}();

// Backslash quoting: the character to write after a backslash, or 0 to copy the
// character as it is. Braces are escaped only when they are unbalanced.
constexpr CharTable MakeEscapes(bool braces) {
    CharTable t{};
    for (char c : std::string_view("][$; \\\"")) t[uint8_t(c)] = uint8_t(c);
    t['\f'] = 'f';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    t['\v'] = 'v';
    if (braces) t['{'] = '{', t['}'] = '}';
    t[0] = '0'; // and two more zeros: "\000", which no following digit extends
    return t;
}
constexpr CharTable escapes = MakeEscapes(false);
constexpr CharTable escapesWithBraces = MakeEscapes(true);

const char *SkipSpace(const char *p) {
    while (QelIsSpace(*p)) p++;
    return p;
}

// The backslash sequence at p in a text ending at `end`: a backslash before a NUL
// byte of the text stands for that byte, as before any other ordinary character
// (as in scripts).
char Backslash(const char *p, const char *end, int *length) {
    if (p[1] == '\0' && p + 1 < end) {
        *length = 2;
        return '\0';
    }
    return Qel_Backslash(p, length);
}

// Just after the backslash sequence at p, never past the end of the text.
const char *SkipBackslash(const char *p, const char *end) {
    int length;
    Backslash(p, end, &length);
    return p + length < end ? p + length : end;
}

void SetStaticResult(Qel_Interp *interp, const char *message) {
    if (interp) Qel_SetResult(interp, const_cast<char *>(message), QEL_RESULT_STATIC);
}

// A closing brace or quote must be followed by white space or the end; the
// message shows what followed it, up to the next white space and at most 20
// characters.
void ReportJunkAfter(Qel_Interp *interp, const char *kind, const char *after, const char *end) {
    if (!interp) return;
    char junk[21];
    int n = 0;
    while (n < 20 && after + n < end && !QelIsSpace(after[n])) {
        junk[n] = after[n];
        n++;
    }
    junk[n] = '\0';
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "list element in ", kind, " followed by \"", junk,
                     "\" instead of space", nullptr);
}

// One element as the scanners find it.
struct Element {
    const char *start; // first character of its text
    const char *end;   // just past its text
    const char *after; // just past the element, closing brace or quote included
    bool braced;       // its text is taken verbatim
    bool escaped;      // its text holds backslash sequences to collapse
};

// The three scanners start at the element's first character (after any opening
// brace or quote) and fill in the rest of the element, or return false with the
// message set. The text ends at `end`, where a NUL stands; a NUL before it is an
// ordinary byte of the element.

void ScanBare(const char *p, const char *end, Element *element) {
    for (;;) {
        p = SkipTo(p, STOP_BARE);
        if (*p == '\\') {
            element->escaped = true;
            p = SkipBackslash(p, end);
        } else if (*p == '\0' && p < end) {
            p++;
        } else {
            break;
        }
    }
    element->end = element->after = p;
}

// Ends an element at its closing brace or quote p, which must be followed by white
// space or the end of the list.
bool CloseElement(Qel_Interp *interp, const char *p, const char *end, const char *closer,
                  Element *element) {
    if (p + 1 < end && !QelIsSpace(p[1])) {
        ReportJunkAfter(interp, closer, p + 1, end);
        return false;
    }
    element->end = p;
    element->after = p + 1;
    return true;
}

// Nested braces count; backslash sequences are skipped whole and so never count.
bool ScanBraced(Qel_Interp *interp, const char *p, const char *end, Element *element) {
    for (int depth = 1;; p++) {
        p = SkipTo(p, STOP_BRACED);
        switch (*p) {
        case '\0':
            if (p < end) break;
            SetStaticResult(interp, "unmatched open brace in list");
            return false;
        case '\\':
            p = SkipBackslash(p, end) - 1;
            break;
        case '{':
            depth++;
            break;
        case '}':
            if (--depth > 0) break;
            return CloseElement(interp, p, end, "braces", element);
        }
    }
}

bool ScanQuoted(Qel_Interp *interp, const char *p, const char *end, Element *element) {
    for (;; p++) {
        p = SkipTo(p, STOP_QUOTED);
        switch (*p) {
        case '\0':
            if (p < end) break;
            SetStaticResult(interp, "unmatched open quote in list");
            return false;
        case '\\':
            element->escaped = true;
            p = SkipBackslash(p, end) - 1;
            break;
        case '"':
            return CloseElement(interp, p, end, "quotes", element);
        }
    }
}

// Finds the first element of the list text from `list` to `end`, white space
// before it skipped.
bool FindElement(Qel_Interp *interp, const char *list, const char *end, Element *element) {
    const char *p = SkipSpace(list);
    element->braced = *p == '{';
    element->escaped = false;
    if (*p == '{') {
        element->start = ++p;
        return ScanBraced(interp, p, end, element);
    }
    if (*p == '"') {
        element->start = ++p;
        return ScanQuoted(interp, p, end, element);
    }
    element->start = p;
    ScanBare(p, end, element);
    return true;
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
            *destination++ = Backslash(source, end, &length);
            source += length;
        }
    }
    *destination = '\0';
    return destination;
}

// Splits the list text from `list` to `end` into one block: the element pointers,
// a null, then the element texts, each NUL-terminated one after the other, so that
// an element's length is where the next one starts, less one; *textEndOut (if given)
// is where the last one's NUL stands. Every element but the first follows white
// space, so the white-space count plus two (the first element and the terminating
// null) bounds the slots; the texts never need more room than the list itself.
int SplitText(Qel_Interp *interp, const char *list, const char *end, int *countOut,
              char ***vectorOut, char **textEndOut) {
    size_t length = size_t(end - list);
    size_t slots = 2;
    for (size_t i = 0; i < length; i++) slots += QelIsSpace(list[i]);
    char **vector = static_cast<char **>(QelAlloc(slots * sizeof(char *) + length + 1));
    char *text = reinterpret_cast<char *>(vector + slots);

    size_t count = 0;
    for (const char *p = SkipSpace(list); p < end; p = SkipSpace(p)) {
        Element element;
        if (!FindElement(interp, p, end, &element)) {
            QelFree(vector);
            return QEL_ERROR;
        }
        if (count + 1 >= slots) {
            QelFree(vector);
            SetStaticResult(interp, "internal error in Qel_SplitList");
            return QEL_ERROR;
        }
        vector[count++] = text;
        size_t size = size_t(element.end - element.start);
        char *textEnd = text + size;
        if (element.escaped) {
            textEnd = Collapse(int(size), element.start, text);
        } else {
            std::memcpy(text, element.start, size);
            *textEnd = '\0';
        }
        text = textEnd + 1;
        p = element.after;
    }
    vector[count] = nullptr;
    *countOut = int(count);
    *vectorOut = vector;
    if (textEndOut) *textEndOut = text - 1;
    return QEL_OK;
}

} // namespace

extern "C" {

int QelFindElement(Qel_Interp *interp, const char *list, const char **elementOut,
                   const char **nextOut, int *sizeOut, int *braceOut) {
    return QelFindElementIn(interp, list, list + std::strlen(list), elementOut, nextOut, sizeOut,
                            braceOut);
}

int QelFindElementIn(Qel_Interp *interp, const char *list, const char *end, const char **elementOut,
                     const char **nextOut, int *sizeOut, int *braceOut) {
    Element element;
    if (!FindElement(interp, list, end, &element)) return QEL_ERROR;
    *elementOut = element.start;
    *nextOut = SkipSpace(element.after);
    if (sizeOut) *sizeOut = int(element.end - element.start);
    if (braceOut) *braceOut = element.braced;
    return QEL_OK;
}

void QelCopyAndCollapse(int count, const char *source, char *destination) {
    Collapse(count, source, destination);
}

size_t QelCollapseBytes(size_t count, const char *source, char *destination) {
    return size_t(Collapse(int(count), source, destination) - destination);
}

int Qel_SplitList(Qel_Interp *interp, const char *list, int *countOut, char ***vectorOut) {
    return SplitText(interp, list, list + std::strlen(list), countOut, vectorOut, nullptr);
}

} // extern "C"

namespace {

// Every element but the first starts just after white space, so the white-space
// characters followed by something else, plus one, bound the elements.
size_t ElementBound(const char *list, const char *end) {
    size_t bound = 1;
    for (const char *p = list; p + 1 < end; p++) bound += QelIsSpace(p[0]) && !QelIsSpace(p[1]);
    return bound;
}

Value *ElementValue(const Element &element, std::string &scratch) {
    size_t size = size_t(element.end - element.start);
    if (!element.escaped) return QelNewValue(element.start, size);
    scratch.resize(size + 1);
    char *end = Collapse(int(size), element.start, scratch.data());
    return QelNewValue(scratch.data(), size_t(end - scratch.data()));
}

// Whether an element stands in the list exactly as Qel_ConvertElement writes its
// text: braced where the converter braces, or bare with nothing it would escape.
// Quoted and backslashed elements are never taken for converted ones.
bool IsConvertedForm(const Element &element, bool quoted, Value *value) {
    if (quoted || element.escaped) return false;
    if (QelValueLength(value) == 0) return element.braced; // "{}"
    int flags;
    QelElementRoomBytes(QelValueText(value), QelValueLength(value), &flags);
    if (element.braced) return (flags & QEL_ELEMENT_NEEDS_BRACES) && !(flags & QEL_ELEMENT_NO_BRACES);
    // Bare: the converter copies it unless it escapes a character of it.
    if (flags != 0) return false;
    for (const char *p = element.start; p < element.end; p++) {
        if (*p == ']' || *p == '"') return false;
    }
    return true;
}

} // namespace

int QelSplitListToValues(Qel_Interp *interp, const char *list, size_t length, ValueList **listOut,
                         bool *convertedOut) {
    const char *end = list + length;
    ValueList *elements = QelNewValueList(ElementBound(list, end));
    std::string scratch;
    // The text is the list format of its elements when each element is in its
    // converted form and one space separates them, with none before or after.
    bool converted = true;
    const char *p = list;
    for (;;) {
        const char *gap = p;
        p = SkipSpace(p);
        size_t wanted = elements->count == 0 || p == end ? 0 : 1;
        if (size_t(p - gap) != wanted || (wanted && *gap != ' ')) converted = false;
        if (p == end) break;
        bool quoted = *p == '"';
        Element element;
        if (!FindElement(interp, p, end, &element)) {
            QelFreeValueList(elements);
            return QEL_ERROR;
        }
        Value *value = ElementValue(element, scratch);
        QelHoldValue(value);
        elements->items[elements->count++] = value;
        converted = converted && IsConvertedForm(element, quoted, value);
        p = element.after;
    }
    *listOut = elements;
    if (convertedOut) *convertedOut = converted;
    return QEL_OK;
}

size_t QelElementRoom(const char *text, int *flagsOut) {
    if (!text) text = "";
    return QelElementRoomBytes(text, std::strlen(text), flagsOut);
}

// A NUL cannot stand in braces (nor anywhere in a list text made here), so an element
// holding one is quoted with backslashes, each NUL taking four characters.
size_t QelElementRoomBytes(const char *text, size_t length, int *flagsOut) {
    const char *end = text + length;
    int flags = 0;
    int depth = 0;
    size_t nuls = 0;
    if (length == 0 || *text == '{' || *text == '"') flags |= QEL_ELEMENT_NEEDS_BRACES;
    const char *p = text;
    for (;; p++) {
        while (scanClasses[uint8_t(*p)] == SCAN_PLAIN) p++;
        switch (scanClasses[uint8_t(*p)]) {
        case SCAN_OPEN:
            depth++;
            continue;
        case SCAN_CLOSE:
            if (--depth < 0) flags |= QEL_ELEMENT_NO_BRACES | QEL_ELEMENT_UNBALANCED;
            continue;
        case SCAN_NEEDS_BRACES:
            flags |= QEL_ELEMENT_NEEDS_BRACES;
            continue;
        case SCAN_BACKSLASH:
            // A trailing backslash would escape the closing brace, and inside
            // braces backslash-newline is still substituted: only backslashes
            // quote these faithfully.
            if (p + 1 == end || p[1] == '\n') {
                flags = QEL_ELEMENT_NO_BRACES;
            } else {
                if (p[1] != '\0') p = SkipBackslash(p, end) - 1; // a NUL is counted next
                flags |= QEL_ELEMENT_NEEDS_BRACES;
            }
            continue;
        case SCAN_END:
            if (p == end) break;
            nuls++;
            continue;
        }
        break; // the end of the text
    }
    if (depth != 0) flags = QEL_ELEMENT_NO_BRACES | QEL_ELEMENT_UNBALANCED;
    if (nuls) flags = (flags & QEL_ELEMENT_UNBALANCED) | QEL_ELEMENT_NO_BRACES;
    *flagsOut = flags;
    return 2 * length + 2 + 2 * nuls;
}

size_t QelConvertElementBytes(const char *text, size_t length, char *destination, int flags) {
    char *out = destination;
    if (length == 0) {
        std::memcpy(out, "{}", 3);
        return 2;
    }
    if ((flags & QEL_ELEMENT_NEEDS_BRACES) && !(flags & QEL_ELEMENT_NO_BRACES)) {
        *out++ = '{';
        std::memcpy(out, text, length);
        out += length;
        *out++ = '}';
        *out = '\0';
        return size_t(out - destination);
    }
    // A leading brace would start a braced element, so it is always escaped, and
    // then every brace must be, to keep the escaped ones balanced.
    const char *p = text, *end = text + length;
    if (*p == '{') {
        *out++ = '\\';
        *out++ = '{';
        p++;
        flags |= QEL_ELEMENT_UNBALANCED;
    }
    const CharTable &escape = flags & QEL_ELEMENT_UNBALANCED ? escapesWithBraces : escapes;
    for (; p < end; p++) {
        if (uint8_t e = escape[uint8_t(*p)]) {
            *out++ = '\\';
            *out++ = char(e);
            if (*p == '\0') *out++ = '0', *out++ = '0';
        } else {
            *out++ = *p;
        }
    }
    *out = '\0';
    return size_t(out - destination);
}

// Converted apart and then appended, so that the string grows by doubling.
void QelAppendElementBytes(Qel_DString *ds, const char *text, size_t length) {
    int flags;
    size_t room = QelElementRoomBytes(text, length, &flags) + 2;
    char local[256];
    std::unique_ptr<char[]> grown;
    char *element = local;
    if (room > sizeof local) grown.reset(element = new char[room]);
    char *out = element;
    if (QelNeedSpace(ds->text, ds->text + ds->textLength)) *out++ = ' ';
    out += QelConvertElementBytes(text, length, out, flags);
    Qel_DStringAppend(ds, element, int(out - element));
}

namespace {

// The list format of `count` texts, textAt(i) giving each, in a block from QelAlloc.
template <typename TextAt>
char *MergeTexts(size_t count, TextAt textAt, size_t *lengthOut) {
    constexpr size_t LOCAL_FLAGS = 20;
    int localFlags[LOCAL_FLAGS];
    int *flags = localFlags;
    if (count > LOCAL_FLAGS) flags = static_cast<int *>(QelAlloc(count * sizeof(int)));
    size_t total = 1;
    for (size_t i = 0; i < count; i++) {
        std::string_view text = textAt(i);
        total += QelElementRoomBytes(text.data(), text.size(), &flags[i]) + 1;
    }
    // A list too long, or refused by a limit, comes back empty; the evaluator reports it.
    if (!QelValueFits(total, total)) count = 0, total = 1;

    char *result = static_cast<char *>(QelAlloc(total));
    char *out = result;
    for (size_t i = 0; i < count; i++) {
        std::string_view text = textAt(i);
        out += QelConvertElementBytes(text.data(), text.size(), out, flags[i]);
        *out++ = ' ';
    }
    if (out > result) out--; // the last separator
    *out = '\0';
    if (flags != localFlags) QelFree(flags);
    *lengthOut = size_t(out - result);
    return result;
}

} // namespace

char *QelMergeElements(uint32_t count, Value *const *items, size_t *lengthOut) {
    return MergeTexts(count, [&](size_t i) { return QelValueBytes(items[i]); }, lengthOut);
}

char *QelMergeTexts(size_t count, const std::string_view *texts, size_t *lengthOut) {
    return MergeTexts(count, [&](size_t i) { return texts[i]; }, lengthOut);
}

namespace {

// The pieces with the white space around each removed (every trailing white-space
// character, escaped or not), empty ones dropped, joined by single spaces, in a
// block from QelAlloc; empty when the text would be too long or refused by a limit.
template <typename PieceAt>
char *ConcatPieces(int count, PieceAt pieceAt, size_t *lengthOut) {
    size_t total = 1;
    for (int i = 0; i < count; i++) total += pieceAt(i).size() + 1;
    if (!QelValueFits(total, total)) count = 0, total = 1; // as in Qel_Merge
    char *result = static_cast<char *>(QelAlloc(total));
    char *out = result;
    for (int i = 0; i < count; i++) {
        std::string_view piece = pieceAt(i);
        const char *start = piece.data(), *end = start + piece.size();
        while (start < end && QelIsSpace(*start)) start++;
        while (end > start && QelIsSpace(end[-1])) end--;
        if (end == start) continue;
        std::memcpy(out, start, size_t(end - start));
        out += end - start;
        *out++ = ' ';
    }
    if (out > result) out--;
    *out = '\0';
    *lengthOut = size_t(out - result);
    return result;
}

} // namespace

Value *QelConcatValues(int count, Value *const *values) {
    size_t length;
    char *text = ConcatPieces(count, [&](int i) {
        return std::string_view(QelValueText(values[i]), QelValueLength(values[i]));
    }, &length);
    Value *value = QelNewValue(text, length);
    QelFree(text);
    return value;
}

extern "C" {

// The interface answers in int and has no way to fail: an element too long for it
// is a host's fault, and panics.
int Qel_ScanElement(const char *text, int *flagsOut) {
    size_t room = QelElementRoom(text, flagsOut);
    if (room > size_t(INT_MAX))
        Qel_Panic("Qel_ScanElement: element of %zu characters is too long", room / 2 - 1);
    return int(room);
}

int Qel_ConvertElement(const char *text, char *destination, int flags) {
    if (!text) text = "";
    return int(QelConvertElementBytes(text, std::strlen(text), destination, flags));
}

char *Qel_Merge(int count, const char *const *strings) {
    constexpr int LOCAL_FLAGS = 20;
    int localFlags[LOCAL_FLAGS];
    int *flags = localFlags;
    if (count > LOCAL_FLAGS) flags = static_cast<int *>(QelAlloc(size_t(count) * sizeof(int)));
    size_t total = 1;
    for (int i = 0; i < count; i++) total += QelElementRoom(strings[i], &flags[i]) + 1;
    // A list too long, or refused by a limit, comes back empty; the evaluator reports it.
    if (!QelValueFits(total, total)) count = 0, total = 1;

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
    size_t length;
    return ConcatPieces(count, [&](int i) { return std::string_view(strings[i]); }, &length);
}

// An element goes straight after the start of the text or after an opening
// sublist brace; after white space it needs no separator either, unless that
// white space is escaped and so belongs to the previous element.
int QelNeedSpace(const char *start, const char *end) {
    if (end == start) return 0;
    const char *p = end - 1;
    if (*p != '{') return QelIsSpace(*p) && (p == start || p[-1] != '\\') ? 0 : 1;
    while (p > start && p[-1] == '{') p--;
    if (p == start) return 0;
    return QelIsSpace(p[-1]) ? 0 : 1;
}

int QelGetListIndex(Qel_Interp *interp, const char *text, int *indexOut) {
    if (QelIsDigit(*text) || *text == '-') {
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

bool QelIsEndWord(const char *word) {
    size_t length = std::strlen(word);
    return length > 0 && length <= 3 && std::strncmp(word, "end", length) == 0;
}

const char *QelTrimListEnd(const char *start, const char *end) {
    while (end > start && QelIsSpace(end[-1]) && !(end - 1 > start && end[-2] == '\\')) end--;
    return end;
}

int QelGetIndexFromValue(Qel_Interp *interp, Value *word, ListIndex *indexOut) {
    // A word with an integer form is no prefix of "end", and needs no text to tell.
    indexOut->end = !(word->forms & VALUE_HAS_INT) && QelIsEndWord(QelValueText(word)) &&
                    !QelHoldsNul(word); // "e\0" is no prefix
    if (indexOut->end) {
        indexOut->value = QEL_INDEX_END;
        return QEL_OK;
    }
    return QelGetIntFromValue(interp, word, &indexOut->value);
}

bool QelUseListForm(Value *value) {
    return (value->forms & VALUE_HAS_LIST) || QelValueLength(value) <= kListFormLimit;
}

int QelGetListTexts(Qel_Interp *interp, Value *list, ListTexts *textsOut) {
    if (QelUseListForm(list)) {
        if (QelGetListFromValue(interp, list, &textsOut->elements) != QEL_OK) return QEL_ERROR;
        ValueList *elements = textsOut->elements;
        textsOut->texts.reserve(elements->count);
        for (uint32_t i = 0; i < elements->count; i++) {
            Value *element = elements->items[i];
            textsOut->texts.emplace_back(QelValueText(element), QelValueLength(element));
        }
        return QEL_OK;
    }
    const char *text = QelValueText(list);
    int count;
    char *textEnd;
    if (SplitText(interp, text, text + QelValueLength(list), &count, &textsOut->pieces, &textEnd) !=
        QEL_OK)
        return QEL_ERROR;
    char **pieces = textsOut->pieces;
    textsOut->texts.reserve(size_t(count));
    for (int i = 0; i < count; i++) {
        const char *next = i + 1 < count ? pieces[i + 1] - 1 : textEnd;
        textsOut->texts.emplace_back(pieces[i], size_t(next - pieces[i]));
    }
    return QEL_OK;
}

ListTexts::~ListTexts() {
    if (pieces) QelFree(pieces);
}

namespace {

// Walking to one of the first elements costs less than splitting even a short list
// into element values.
constexpr int kWalkLimit = 16;

// lindex over the text: walks to the element, then copies it with its quoting
// removed. Also reports a malformed list exactly as far as the walk reaches it.
int IndexByWalk(Qel_Interp *interp, Value *listValue, ListIndex index) {
    ListCursor list = QelListCursor(interp, listValue);
    bool found = false;
    for (int i = 0; i <= index.value; i++) {
        int step = list.next();
        if (step < 0) return QEL_ERROR;
        if (step == 0) break;
        found = index.end ? list.atEnd() : i == index.value;
        if (found) break;
    }
    if (!found || list.size == 0) return QEL_OK;
    // Collapsed straight into the storage the element's value then takes over.
    Qel_DString element;
    Qel_DStringInit(&element);
    Qel_DStringSetLength(&element, list.size);
    size_t length = size_t(list.size);
    if (list.brace) {
        std::memcpy(element.text, list.element, length);
    } else {
        length = QelCollapseBytes(length, list.element, element.text);
    }
    Qel_DStringSetLength(&element, int(length));
    QelSetResultValue(interp, QelNewValueFromDString(&element));
    return QEL_OK;
}

}  // namespace

int QelListIndex(Qel_Interp *interp, Value *list, Value *indexWord) {
    ListIndex index;
    if (QelGetIndexFromValue(interp, indexWord, &index) != QEL_OK) return QEL_ERROR;
    if (index.value < 0) return QEL_OK;
    bool early = !index.end && index.value < kWalkLimit;
    if (!(list->forms & VALUE_HAS_LIST) && (early || !QelUseListForm(list)))
        return IndexByWalk(interp, list, index);
    ValueList *elements;
    // A list that does not split may still hold the element before its fault: the
    // walk finds it, or the fault, as far as it goes.
    if (QelGetListFromValue(nullptr, list, &elements) != QEL_OK)
        return IndexByWalk(interp, list, index);
    if (elements->count == 0) return QEL_OK;
    uint32_t at = index.end ? elements->count - 1 : uint32_t(index.value);
    if (at < elements->count) QelSetResultValue(interp, elements->items[at]);
    return QEL_OK;
}

int QelListLength(Qel_Interp *interp, Value *list, int *countOut) {
    if (QelUseListForm(list)) {
        ValueList *elements;
        if (QelGetListFromValue(interp, list, &elements) != QEL_OK) return QEL_ERROR;
        *countOut = int(elements->count);
        return QEL_OK;
    }
    ListCursor cursor = QelListCursor(interp, list);
    int count = 0, found;
    while ((found = cursor.next()) == 1) count++;
    if (found < 0) return QEL_ERROR;
    *countOut = count;
    return QEL_OK;
}
