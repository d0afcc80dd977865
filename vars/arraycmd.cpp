// array: inspects and fills arrays, and walks them with element searches. The
// array is found by its literal name in the current frame (a link followed once);
// nothing here runs traces except `array set`, which stores through the store.
#include "core/core.h"
#include "vars/arraysearch.h"
#include "vars/vars.h"

#include <cstring>
#include <string>

namespace {

struct ArrayArgs {
    Interp *ip;
    int argc;
    const char **argv;
    VarRecord *array; // null when the name is not an array
};

using ArrayProc = int (*)(ArrayArgs &args);

VarRecord *findArray(Interp *ip, const char *name) {
    VarRecord *var = QelFindInFrame(ip, ip->varFrame, name);
    if (!var) return nullptr;
    if (var->flags & VARIABLE_IS_LINK) var = var->target;
    return (var->flags & VARIABLE_IS_ARRAY) ? var : nullptr;
}

bool notAnArray(ArrayArgs &a) {
    if (a.array) return false;
    Qel_AppendResult(a.ip, "\"", a.argv[2], "\" isn't an array", nullptr);
    return true;
}

// Calls visit(name, record) for each defined element whose name matches.
template <typename Visit>
void eachElement(VarRecord *array, const char *pattern, Visit visit) {
    if (!array) return;
    Qel_HashCursor cursor;
    Qel_HashTable *table = &array->elements->elements;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(table, &cursor); e; e = Qel_NextHashEntry(&cursor)) {
        VarRecord *element = QelVarOf(e);
        if (element->flags & VARIABLE_UNDEFINED) continue;
        if (pattern && !Qel_StringMatch(e->key.string, pattern)) continue;
        visit(e->key.string, element);
    }
}

int arrayAnymore(ArrayArgs &a) {
    if (notAnArray(a)) return QEL_ERROR;
    ElementSearch *search = QelFindSearch(a.ip, a.array, a.argv[2], a.argv[3]);
    if (!search) return QEL_ERROR;
    Qel_SetResult(a.ip, const_cast<char *>(QelSearchHasMore(search) ? "1" : "0"), QEL_RESULT_STATIC);
    return QEL_OK;
}

int arrayDonesearch(ArrayArgs &a) {
    if (notAnArray(a)) return QEL_ERROR;
    ElementSearch *search = QelFindSearch(a.ip, a.array, a.argv[2], a.argv[3]);
    if (!search) return QEL_ERROR;
    QelEndSearch(search);
    return QEL_OK;
}

int arrayExists(ArrayArgs &a) {
    Qel_SetResult(a.ip, const_cast<char *>(a.array ? "1" : "0"), QEL_RESULT_STATIC);
    return QEL_OK;
}

int arrayGet(ArrayArgs &a) {
    eachElement(a.array, a.argc == 4 ? a.argv[3] : nullptr, [&](const char *name, VarRecord *e) {
        Qel_AppendElement(a.ip, name);
        Qel_AppendElement(a.ip, QelValueText(e->value));
    });
    return QEL_OK;
}

int arrayNames(ArrayArgs &a) {
    eachElement(a.array, a.argc == 4 ? a.argv[3] : nullptr,
                [&](const char *name, VarRecord *) { Qel_AppendElement(a.ip, name); });
    return QEL_OK;
}

int arrayNextelement(ArrayArgs &a) {
    if (notAnArray(a)) return QEL_ERROR;
    ElementSearch *search = QelFindSearch(a.ip, a.array, a.argv[2], a.argv[3]);
    if (!search) return QEL_ERROR;
    if (const char *name = QelNextSearchElement(search)) {
        Qel_SetResult(a.ip, const_cast<char *>(name), QEL_RESULT_VOLATILE);
    }
    return QEL_OK;
}

int arraySet(ArrayArgs &a) {
    int count;
    char **items;
    if (Qel_SplitList(a.ip, a.argv[3], &count, &items) != QEL_OK) return QEL_ERROR;
    int code = QEL_OK;
    if (count % 2 != 0) {
        Qel_SetResult(a.ip, const_cast<char *>("list must have an even number of elements"),
                      QEL_RESULT_STATIC);
        code = QEL_ERROR;
    }
    for (int i = 0; code == QEL_OK && i < count; i += 2) {
        if (!Qel_SetVar2(a.ip, a.argv[2], items[i], items[i + 1], QEL_VAR_REPORT_ERRORS)) {
            code = QEL_ERROR;
        }
    }
    QelFree(items);
    return code;
}

int arraySize(ArrayArgs &a) {
    long size = 0;
    eachElement(a.array, nullptr, [&](const char *, VarRecord *) { size++; });
    QelSetIntResult(a.ip, size);
    return QEL_OK;
}

int arrayStartsearch(ArrayArgs &a) {
    if (notAnArray(a)) return QEL_ERROR;
    ElementSearch *search = QelStartSearch(a.array);
    std::string id = "s-" + std::to_string(search->id) + "-" + a.argv[2];
    Qel_SetResult(a.ip, id.data(), QEL_RESULT_VOLATILE);
    return QEL_OK;
}

using ArrayOption = QelSubcommand<ArrayProc>;

const ArrayOption kOptions[] = {
    {"anymore", 1, 4, 4, " anymore arrayName searchId", arrayAnymore},
    {"donesearch", 1, 4, 4, " donesearch arrayName searchId", arrayDonesearch},
    {"exists", 1, 3, 3, " exists arrayName", arrayExists},
    {"get", 1, 3, 4, " get arrayName ?pattern?", arrayGet},
    {"names", 2, 3, 4, " names arrayName ?pattern?", arrayNames},
    {"nextelement", 2, 4, 4, " nextelement arrayName searchId", arrayNextelement},
    {"set", 2, 4, 4, " set arrayName list", arraySet},
    {"size", 2, 3, 3, " size arrayName", arraySize},
    {"startsearch", 2, 3, 3, " startsearch arrayName", arrayStartsearch},
};

}  // namespace

int Qel_ArrayCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 3) return QelWrongArgs(interp, argv[0], " option arrayName ?arg ...?");
    Interp *ip = QelAsInterp(interp);
    ArrayArgs args{ip, argc, argv, findArray(ip, argv[2])};
    const ArrayOption *option = QelSelectSubcommand(interp, kOptions, argc, argv);
    return option ? option->proc(args) : QEL_ERROR;
}
