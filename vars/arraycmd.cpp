// array: inspects and fills arrays, and walks them with element searches. The
// array is found by its literal name in the current frame (a link followed once);
// nothing here runs traces except `array set`, which stores through the store.
#include "core/core.h"
#include "core/list.h"
#include "vars/arraysearch.h"
#include "vars/vars.h"

#include <cstring>
#include <string>

namespace {

// Carries out the `array` command. Qel_ArrayCmd gathers the words and the looked-up array into one
// ArrayArgs, picks an entry of kOptions and calls its procedure. A name that is no array arrives
// there as a null `array`: exists, get, names and size answer as for nothing, the search
// subcommands refuse it through notAnArray, and set goes by the name instead. get, names and size
// share the eachElement walk, while the search subcommands find their cursor again from its
// identifier on each call.
struct ArrayArgs {
    Interp *ip;
    int argc;
    const char **argv;    // the words' texts
    Value *const *objv;   // the words
    VarRecord *array;     // null when the name is not an array
};

using ArrayProc = int (*)(ArrayArgs &args);

// An array name holding a NUL names no variable.
VarRecord *findArray(Interp *ip, Value *name) {
    // strlen stops at the first NUL, so a count below the value's length means one is embedded;
    // otherwise "a", NUL, "b" would find the variable a.
    if (std::strlen(QelValueText(name)) != QelValueLength(name)) return nullptr;
    VarRecord *var = QelFindInFrame(ip, ip->varFrame, QelValueText(name));
    if (!var) return nullptr;
    // The array flag belongs to the target, so the link must be followed before the test; a target
    // is never itself a link, so one step is enough.
    if (var->flags & VARIABLE_IS_LINK) var = var->target;
    return (var->flags & VARIABLE_IS_ARRAY) ? var : nullptr;
}

// True means the message is already left and the caller must return QEL_ERROR. The search
// subcommands call this first because the search functions read array->elements unchecked.
bool notAnArray(ArrayArgs &a) {
    if (a.array) return false;
    Qel_AppendResult(a.ip, "\"", a.argv[2], "\" isn't an array", nullptr);
    return true;
}

// Calls visit(name, record) for each defined element whose name matches.
template <typename Visit>
void eachElement(VarRecord *array, Value *pattern, Visit visit) {
    if (!array) return;
    Qel_HashCursor cursor;
    Qel_HashTable *table = &array->elements->elements;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(table, &cursor); e; e = Qel_NextHashEntry(&cursor)) {
        VarRecord *element = QelVarOf(e);
        // A record can sit in the table without a value, for instance when a link was made to an
        // element not yet set.
        if (element->flags & VARIABLE_UNDEFINED) continue;
        QelBytesKey name = QelEntryKey(e);
        // Both lengths are passed, so names and patterns holding NULs are compared whole.
        if (pattern && !QelStringMatchBytes(name.bytes, name.length, QelValueText(pattern),
                                            QelValueLength(pattern)))
            continue;
        visit(name, element);
    }
}

// The array's elements as a list result, made by add(list, name, record).
template <typename Add>
int listElements(ArrayArgs &a, Add add) {
    Qel_DString list;
    Qel_DStringInit(&list);
    // Only a fourth word is a pattern; with three words objv[3] must not be read.
    eachElement(a.array, a.argc == 4 ? a.objv[3] : nullptr,
                [&](QelBytesKey name, VarRecord *e) { add(&list, name, e); });
    QelSetResultValue(a.ip, QelNewValueFromDString(&list));
    return QEL_OK;
}

int arrayAnymore(ArrayArgs &a) {
    if (notAnArray(a)) return QEL_ERROR;
    ElementSearch *search = QelFindSearch(a.ip, a.array, a.argv[2], a.argv[3]);
    if (!search) return QEL_ERROR;
    // Asking uses up no element, so repeated calls give the same answer until the search or array
    // changes.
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
    // Goes by the array flag alone, so an array with no defined elements still gives "1".
    Qel_SetResult(a.ip, const_cast<char *>(a.array ? "1" : "0"), QEL_RESULT_STATIC);
    return QEL_OK;
}

int arrayGet(ArrayArgs &a) {
    return listElements(a, [](Qel_DString *list, QelBytesKey name, VarRecord *e) {
        // Name and value go in as two list elements, giving the flat form that arraySet reads
        // back; the order is that of the hash table.
        QelAppendElementBytes(list, name.bytes, name.length);
        QelAppendElementBytes(list, QelValueText(e->value), QelValueLength(e->value));
    });
}

int arrayNames(ArrayArgs &a) {
    return listElements(a, [](Qel_DString *list, QelBytesKey name, VarRecord *) {
        QelAppendElementBytes(list, name.bytes, name.length);
    });
}

int arrayNextelement(ArrayArgs &a) {
    if (notAnArray(a)) return QEL_ERROR;
    ElementSearch *search = QelFindSearch(a.ip, a.array, a.argv[2], a.argv[3]);
    if (!search) return QEL_ERROR;
    QelBytesKey name = QelNextSearchElement(search);
    // Null bytes mark the end, which keeps it apart from an element whose name is empty; at the
    // end the result is left untouched.
    if (name.bytes) QelSetResultValue(a.ip, QelNewValue(name.bytes, name.length));
    return QEL_OK;
}

int arraySet(ArrayArgs &a) {
    // Without QEL_VAR_SPLIT_NAME the word is taken whole as the array's name. The array need not
    // exist yet, so a.array is not consulted.
    VarName name(QelValueText(a.objv[2]), QelValueLength(a.objv[2]), 0);
    if (!name.valid) {
        QelReportVarError(a.ip, name, "set", qelNameHoldsNul);
        return QEL_ERROR;
    }
    // The list is a word of the command, held until it ends, and so are its elements.
    ListTexts list;
    if (QelGetListTexts(a.ip, a.objv[3], &list) != QEL_OK) return QEL_ERROR;
    // Checked before the first store, so an odd list changes nothing.
    if (list.texts.size() % 2 != 0) {
        Qel_SetResult(a.ip, const_cast<char *>("list must have an even number of elements"),
                      QEL_RESULT_STATIC);
        return QEL_ERROR;
    }
    // With the list "a 1 b 2", i = 0 stores 1 in a and i = 2 stores 2 in b. An empty list stores
    // nothing; a store that fails leaves the earlier pairs set.
    for (size_t i = 0; i < list.texts.size(); i += 2) {
        std::string_view key = list.texts[i], text = list.texts[i + 1];
        // When the list already has element values, the existing one is stored rather than a new
        // one built from its text.
        Value *value = list.elements ? list.elements->items[i + 1] : QelNewValue(text.data(), text.size());
        if (!QelSetElementValue(a.ip, name.part1, key.data(), key.size(), value, QEL_VAR_REPORT_ERRORS))
            return QEL_ERROR;
    }
    return QEL_OK;
}

int arraySize(ArrayArgs &a) {
    long size = 0;
    // Counted by walking, since the table's own entry count would include undefined records.
    eachElement(a.array, nullptr, [&](QelBytesKey, VarRecord *) { size++; });
    QelSetIntResult(a.ip, size);
    return QEL_OK;
}

int arrayStartsearch(ArrayArgs &a) {
    if (notAnArray(a)) return QEL_ERROR;
    ElementSearch *search = QelStartSearch(a.array);
    std::string id = "s-" + std::to_string(search->id) + "-" + a.argv[2];
    // The text lives in the local `id`, which is gone on return, so it cannot be passed as static.
    Qel_SetResult(a.ip, id.data(), QEL_RESULT_VOLATILE);
    return QEL_OK;
}

using ArrayOption = QelSubcommand<ArrayProc>;

// The last two numbers are the fewest and most words, `array` included: get takes 3 or 4.
// Procedures rely on them when they read word 3 unchecked.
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

QEL_VALUE_COMMAND(Qel_ArrayCmd) {
    // findArray below reads objv[2], so three words must be certain first.
    if (objc < 3) return QelWrongArgs(interp, QelValueText(objv[0]), " option arrayName ?arg ...?");
    // No subcommand takes more than four words: the rest are only counted.
    const char *argv[5];
    for (int i = 0; i < objc && i < 5; i++) argv[i] = QelValueText(objv[i]);
    Interp *ip = QelAsInterp(interp);
    ArrayArgs args{ip, objc, argv, objv, findArray(ip, objv[2])};
    const ArrayOption *option = QelSelectSubcommand(interp, kOptions, objc, argv);
    return option ? option->proc(args) : QEL_ERROR;
}
