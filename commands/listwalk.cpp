// The list commands that walk a list's text: llength, lindex, linsert, lrange and
// lreplace. Untouched elements keep their own quoting; a walk stops at the end of
// the text, so an index far past the end costs no more than the list's length.
#include "commands/listwalk.h"

#include "core/core.h"
#include "commands/commands.h"

#include <cstring>
#include <string>

bool QelIsEndWord(const char *word) {
    size_t length = std::strlen(word);
    return length > 0 && length <= 3 && std::strncmp(word, "end", length) == 0;
}

const char *QelTrimListEnd(const char *start, const char *end) {
    while (end > start && QelIsSpace(end[-1]) && !(end - 1 > start && end[-2] == '\\')) end--;
    return end;
}

namespace {

// An index word: a prefix of "end" (the last element), or an integer read with
// Qel_GetInt.
struct Index {
    int value = 0;
    bool end = false;
};

int getIndex(Qel_Interp *interp, const char *word, Index *index) {
    index->end = QelIsEndWord(word);
    if (index->end) {
        index->value = QEL_INDEX_END;
        return QEL_OK;
    }
    return Qel_GetInt(interp, word, &index->value);
}

void setSpan(Qel_Interp *interp, const char *start, const char *end) {
    Qel_DString span;
    Qel_DStringInit(&span);
    Qel_DStringAppend(&span, start, static_cast<int>(end - start));
    Qel_DStringResult(interp, &span);
}

}  // namespace

int Qel_LlengthCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return QelWrongArgs(interp, argv[0], " list");
    ListCursor list{interp, argv[1]};
    int count = 0, found;
    while ((found = list.next()) == 1) count++;
    if (found < 0) return QEL_ERROR;
    QelSetIntResult(interp, count);
    return QEL_OK;
}

int Qel_LindexCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 3) return QelWrongArgs(interp, argv[0], " list index");
    Index index;
    if (getIndex(interp, argv[2], &index) != QEL_OK) return QEL_ERROR;
    if (index.value < 0) return QEL_OK;
    ListCursor list{interp, argv[1]};
    bool found = false;
    for (int i = 0; i <= index.value; i++) {
        int step = list.next();
        if (step < 0) return QEL_ERROR;
        if (step == 0) break;
        found = index.end ? *list.p == '\0' : i == index.value;
        if (found) break;
    }
    if (!found || list.size == 0) return QEL_OK;
    auto *copy = static_cast<char *>(QelAlloc(list.size + 1));
    if (list.brace) {
        std::memcpy(copy, list.element, list.size);
        copy[list.size] = '\0';
    } else {
        QelCopyAndCollapse(list.size, list.element, copy);
    }
    Qel_SetResult(interp, copy, QEL_RESULT_DYNAMIC);
    if (list.size < QEL_RESULT_SIZE) Qel_SetResult(interp, interp->resultString, QEL_RESULT_VOLATILE);
    return QEL_OK;
}

int Qel_LinsertCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 4) return QelWrongArgs(interp, argv[0], " list index element ?element ...?");
    Index at;
    if (getIndex(interp, argv[2], &at) != QEL_OK) return QEL_ERROR;
    int index = at.value < 0 ? 0 : at.value;
    ListCursor list{interp, argv[1]};
    const char *prefixEnd = argv[1];
    for (int i = 0; i < index; i++) {
        int step = list.next();
        if (step < 0) return QEL_ERROR;
        if (step == 0) break;
        prefixEnd = list.end();
    }
    while (QelIsSpace(*list.p)) list.p++;
    bool atEnd = *list.p == '\0';
    if (atEnd) {
        Qel_SetResult(interp, const_cast<char *>(argv[1]), QEL_RESULT_VOLATILE);
    } else {
        setSpan(interp, argv[1], index == 0 ? argv[1] : prefixEnd);
    }
    for (int i = 3; i < argc; i++) Qel_AppendElement(interp, argv[i]);
    if (!atEnd) Qel_AppendResult(interp, " ", index == 0 ? argv[1] : list.p, nullptr);
    return QEL_OK;
}

int Qel_LrangeCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 4) return QelWrongArgs(interp, argv[0], " list first last");
    Index first, last;
    if (getIndex(interp, argv[2], &first) != QEL_OK) return QEL_ERROR;
    if (first.value < 0) first.value = 0;
    if (getIndex(nullptr, argv[3], &last) != QEL_OK) {
        Qel_ResetResult(interp);
        Qel_AppendResult(interp, "expected integer or \"end\" but got \"", argv[3], "\"",
                         nullptr);
        return QEL_ERROR;
    }
    if (first.value > last.value && !first.end) return QEL_OK;

    ListCursor list{interp, argv[1]};
    int i = 0;
    for (;; i++) {
        int step = list.next();
        if (step < 0) return QEL_ERROR;
        if (step == 0) return QEL_OK; // element `first` does not exist
        if (first.end ? *list.p == '\0' : i == first.value) break;
    }
    const char *start = i == 0 ? argv[1] : list.start;
    const char *end = list.p;
    for (; i < last.value; i++) {
        int step = list.next();
        if (step < 0) return QEL_ERROR;
        if (step == 0) break;
        end = list.p;
    }
    setSpan(interp, start, QelTrimListEnd(start, end));
    return QEL_OK;
}

namespace {

int getReplaceIndex(Qel_Interp *interp, const char *word, Index *index) {
    if (getIndex(nullptr, word, index) == QEL_OK) return QEL_OK;
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "bad index \"", word, "\": must be integer or \"end\"", nullptr);
    return QEL_ERROR;
}

}  // namespace

int Qel_LreplaceCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 4) return QelWrongArgs(interp, argv[0], " list first last ?element element ...?");
    Index first, last;
    if (getReplaceIndex(interp, argv[2], &first) != QEL_OK) return QEL_ERROR;
    if (getReplaceIndex(interp, argv[3], &last) != QEL_OK) return QEL_ERROR;
    if (first.value < 0) first.value = 0;

    ListCursor list{interp, argv[1]};
    int i = 0;
    for (;; i++) {
        int step = list.next();
        if (step < 0) return QEL_ERROR;
        if (step == 0) {
            Qel_AppendResult(interp, "list doesn't contain element ", argv[2], nullptr);
            return QEL_ERROR;
        }
        if (first.end ? *list.p == '\0' : i == first.value) break;
    }
    const char *before = list.start;
    const char *rest = before; // nothing is replaced when last comes before first
    if (last.value >= i) {
        for (; i < last.value; i++) {
            int step = list.next();
            if (step < 0) return QEL_ERROR;
            if (step == 0) break;
        }
        while (QelIsSpace(*list.p)) list.p++;
        rest = list.p;
    }
    setSpan(interp, argv[1], QelTrimListEnd(argv[1], before));
    for (int e = 4; e < argc; e++) Qel_AppendElement(interp, argv[e]);
    if (*rest) {
        if (*interp->resultString) Qel_AppendResult(interp, " ", rest, nullptr);
        else Qel_SetResult(interp, const_cast<char *>(rest), QEL_RESULT_VOLATILE);
    }
    return QEL_OK;
}
