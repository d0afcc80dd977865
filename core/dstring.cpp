// Dynamic strings: growable NUL-terminated text with 200 bytes inside the record, so
// results, file names and command text are built without allocating in the common
// case. Storage doubles as the text grows.
#include "core/eval.h"
#include "core/interp.h"
#include "core/limits.h"
#include "core/memory.h"
#include "qel.h"
#include "core/core.h"
#include "core/value.h"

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

// Grows the storage to twice `needed` bytes unless it already holds more than that;
// false, with nothing changed, when that growth would pass a limit.
bool reserve(Qel_DString *ds, size_t needed) {
    if (needed < static_cast<size_t>(ds->capacity)) return true;
    if (!QelValueFits(needed, 2 * needed)) return false;
    int capacity = QelGrownCapacity(needed);
    installStorage(ds, copyText(ds, capacity), capacity);
    return true;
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
    size_t count = length < 0 ? std::strlen(bytes) : static_cast<size_t>(length);
    size_t newLength = static_cast<size_t>(ds->textLength) + count;
    if (newLength >= static_cast<size_t>(ds->capacity)) {
        // A string too long, or refused by a limit, stays as it was; the evaluator
        // reports it.
        if (!QelValueFits(newLength, 2 * newLength)) return ds->text;
        // The new bytes are copied before the old storage goes, so `bytes` may point
        // into this string's own text.
        int capacity = QelGrownCapacity(newLength);
        char *storage = copyText(ds, capacity);
        std::memcpy(storage + ds->textLength, bytes, count);
        installStorage(ds, storage, capacity);
    } else {
        std::memcpy(ds->text + ds->textLength, bytes, count);
    }
    ds->textLength = static_cast<int>(newLength);
    ds->text[newLength] = '\0';
    return ds->text;
}

void Qel_DStringSetLength(Qel_DString *ds, int length) {
    if (length < 0) length = 0;
    if (length >= ds->capacity) {
        if (static_cast<size_t>(length) > QEL_MAX_TEXT) Qel_Panic("text of %d bytes is too long", length);
        installStorage(ds, copyText(ds, length + 1), length + 1);
    }
    ds->textLength = length;
    ds->text[length] = '\0';
}

char *Qel_DStringAppendElement(Qel_DString *ds, const char *element) {
    int flags;
    if (!reserve(ds, QelElementRoom(element, &flags) + ds->textLength + 1)) {
        return ds->text;
    }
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

// Inline text is at most 199 characters, so it always fits the result buffer.
static_assert(QEL_DSTRING_STATIC_SIZE <= QEL_RESULT_SIZE + 1);

void Qel_DStringResult(Qel_Interp *interp, Qel_DString *ds) {
    Qel_ResetResult(interp);
    // Text holding a NUL becomes a value result, which keeps all its bytes.
    if (std::memchr(ds->text, '\0', static_cast<size_t>(ds->textLength))) {
        QelSetResultValue(interp, QelNewValueFromDString(ds));
    } else if (ds->text != ds->inlineStorage) {
        interp->resultString = ds->text;
        interp->resultOwnership = QEL_RESULT_DYNAMIC;
    } else {
        std::memcpy(QelAsInterp(interp)->resultBuffer, ds->text, ds->textLength + 1);
    }
    Qel_DStringInit(ds);
}

void Qel_DStringGetResult(Qel_Interp *interp, Qel_DString *ds) {
    Interp *record = QelAsInterp(interp);
    if (ds->text != ds->inlineStorage) QelFree(ds->text);
    size_t bytes;
    QelResultBytes(record, &bytes);
    int length = static_cast<int>(bytes);
    Qel_FreeProc *ownership = interp->resultOwnership;
    if (QelFreesWithAllocator(ownership)) {
        ds->text = interp->resultString;
        ds->capacity = length + 1;
    } else {
        // Short static text fits inline; other text gets an allocation of its size.
        bool fitsInline = ownership == QEL_RESULT_STATIC && length < QEL_DSTRING_STATIC_SIZE;
        ds->capacity = fitsInline ? QEL_DSTRING_STATIC_SIZE : length + 1;
        ds->text = fitsInline ? ds->inlineStorage : static_cast<char *>(QelAlloc(length + 1));
        std::memcpy(ds->text, interp->resultString, length + 1);
        QelReleaseBlock(interp->resultString, ownership);
    }
    ds->textLength = length;
    QelDropResultValue(record);
    interp->resultOwnership = QEL_RESULT_STATIC;
    interp->resultString = record->resultBuffer;
    record->resultBuffer[0] = '\0';
}
