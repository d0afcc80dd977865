// Stand-in variable store: global scalars only, enough for errorInfo and errorCode
// until the real store replaces this file.
#include "core/interp.h"

#include <cstring>
#include <string>

namespace {

// All access goes through this lookup in the interpreter's globalVars table, where each entry owns
// a heap std::string. Call frames and the element part of a name are ignored, so a name means the
// same variable at any level. Setting creates a missing entry, while reading and unsetting only
// search. Returned text points into the stored string and holds only until that variable is
// changed or unset.
std::string *scalar(Interp *ip, const char *name, bool create) {
    int isNew = 0;
    Qel_HashEntry *entry = create ? Qel_CreateHashEntry(&ip->globalVars, name, &isNew)
                                  : Qel_FindHashEntry(&ip->globalVars, name);
    if (!entry) return nullptr;
    if (isNew) entry->value = new std::string;
    return static_cast<std::string *>(entry->value);
}

}  // namespace

const char *Qel_SetVar2(Qel_Interp *interp, const char *name1, const char *, const char *value,
                        int flags) {
    std::string *v = scalar(asInterp(interp), name1, true);
    // A null value counts as empty text.
    if (!value) value = "";
    // Without the append flag the old text goes first, even for a list element, which then becomes
    // the only one.
    if (!(flags & QEL_VAR_APPEND)) v->clear();
    if (flags & QEL_VAR_LIST_ELEMENT) {
        // Room for each character to be doubled, plus three: a 3-character value reserves 9 bytes.
        // The string is then cut to the length the conversion returns.
        std::string element(2 * std::strlen(value) + 3, '\0');
        int elementFlags;
        Qel_ScanElement(value, &elementFlags);
        element.resize(Qel_ConvertElement(value, element.data(), elementFlags));
        if (QelNeedSpace(v->data(), v->data() + v->size())) *v += ' ';
        *v += element;
    } else {
        *v += value;
    }
    return v->c_str();
}

const char *Qel_SetVar(Qel_Interp *interp, const char *name, const char *value, int flags) {
    return Qel_SetVar2(interp, name, nullptr, value, flags);
}

const char *Qel_GetVar2(Qel_Interp *interp, const char *name1, const char *, int flags) {
    std::string *v = scalar(asInterp(interp), name1, false);
    // A missing variable yields null either way; the flag only decides whether a message is left.
    if (!v && (flags & QEL_VAR_REPORT_ERRORS)) {
        Qel_ResetResult(interp);
        Qel_AppendResult(interp, "can't read \"", name1, "\": no such variable", nullptr);
    }
    return v ? v->c_str() : nullptr;
}

const char *Qel_GetVar(Qel_Interp *interp, const char *name, int flags) {
    return Qel_GetVar2(interp, name, nullptr, flags);
}

void QelDeleteVars(Interp *ip, Qel_HashTable *table) {
    Qel_HashCursor cursor;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(table, &cursor); e; e = Qel_NextHashEntry(&cursor)) {
        // The table holds bare pointers, so the strings are deleted before the table that leads to
        // them.
        delete static_cast<std::string *>(e->value);
    }
    Qel_DeleteHashTable(table);
    (void)ip;
}

int Qel_TraceVar2(Qel_Interp *, const char *, const char *, int, Qel_VariableTraceProc *,
                  void *) {
    // Nothing is recorded: the request is accepted, but this store calls no trace procedures.
    return QEL_OK;
}

int Qel_UnsetVar2(Qel_Interp *interp, const char *name1, const char *, int) {
    Interp *ip = asInterp(interp);
    Qel_HashEntry *entry = Qel_FindHashEntry(&ip->globalVars, name1);
    // A missing name fails without leaving a message, whatever the flags.
    if (!entry) return QEL_ERROR;
    // The string goes before its entry, which holds the only pointer to it.
    delete static_cast<std::string *>(entry->value);
    Qel_DeleteHashEntry(entry);
    return QEL_OK;
}

int Qel_UnsetVar(Qel_Interp *interp, const char *name, int flags) {
    return Qel_UnsetVar2(interp, name, nullptr, flags);
}
