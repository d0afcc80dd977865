// Dynamic strings: growable NUL-terminated text with 200 bytes inside the record, so
// results, file names and command text are built without allocating in the common
// case. Storage doubles as the text grows.
#include "qel.h"

#include <cstring>

namespace {

// A new allocation of `capacity` bytes holding the current text (without its NUL).
char *copyText(const Qel_DString *ds, int capacity) {
    auto *storage = static_cast<char *>(QelAlloc(capacity));
    std::memcpy(storage, ds->text, ds->textLength);
    return storage;
}

void installStorage(Qel_DString *ds, char *storage, int capacity) {
    if (ds->text != ds->inlineStorage) QelFree(ds->text);
    ds->text = storage;
    ds->capacity = capacity;
}

// Grows the storage to twice `needed` bytes unless it already holds more than that.
void reserve(Qel_DString *ds, int needed) {
    if (needed >= ds->capacity) installStorage(ds, copyText(ds, 2 * needed), 2 * needed);
}

}  // namespace

void Qel_DStringInit(Qel_DString *ds) {
    ds->text = ds->inlineStorage;
    ds->textLength = 0;
    ds->capacity = QEL_DSTRING_STATIC_SIZE;
    ds->inlineStorage[0] = '\0';
}

void Qel_DStringFree(Qel_DString *ds) {
    if (ds->text != ds->inlineStorage) QelFree(ds->text);
    Qel_DStringInit(ds);
}

char *Qel_DStringAppend(Qel_DString *ds, const char *bytes, int length) {
    if (length < 0) length = static_cast<int>(std::strlen(bytes));
    int newLength = ds->textLength + length;
    if (newLength >= ds->capacity) {
        // The new bytes are copied before the old storage goes, so `bytes` may point
        // into this string's own text.
        int capacity = 2 * newLength;
        char *storage = copyText(ds, capacity);
        std::memcpy(storage + ds->textLength, bytes, length);
        installStorage(ds, storage, capacity);
    } else {
        std::memcpy(ds->text + ds->textLength, bytes, length);
    }
    ds->textLength = newLength;
    ds->text[newLength] = '\0';
    return ds->text;
}

void Qel_DStringSetLength(Qel_DString *ds, int length) {
    if (length < 0) length = 0;
    if (length >= ds->capacity) installStorage(ds, copyText(ds, length + 1), length + 1);
    ds->textLength = length;
    ds->text[length] = '\0';
}

char *Qel_DStringAppendElement(Qel_DString *ds, const char *element) {
    int flags;
    reserve(ds, Qel_ScanElement(element, &flags) + ds->textLength + 1);
    char *end = ds->text + ds->textLength;
    if (QelNeedSpace(ds->text, end)) {
        *end++ = ' ';
        ds->textLength++;
    }
    ds->textLength += Qel_ConvertElement(element, end, flags);
    return ds->text;
}

void Qel_DStringStartSublist(Qel_DString *ds) {
    if (QelNeedSpace(ds->text, ds->text + ds->textLength)) {
        Qel_DStringAppend(ds, " {", 2);
    } else {
        Qel_DStringAppend(ds, "{", 1);
    }
}

void Qel_DStringEndSublist(Qel_DString *ds) { Qel_DStringAppend(ds, "}", 1); }
