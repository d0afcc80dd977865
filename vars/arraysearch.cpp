// Array searches: cursors over an array's element table that scripts step through
// by identifier. Only defined elements are handed out.
#include "vars/arraysearch.h"

#include "core/core.h"

#include <climits>
#include <cstring>

namespace {

// Moves the search to its next defined element, leaving it pending; false at the end.
bool fetchDefined(ElementSearch *search) {
    // Checked when a name is asked for, not when the entry was fetched, because an element may
    // become undefined in between. A second call in a row moves nothing.
    while (search->pending && (QelVarOf(search->pending)->flags & VARIABLE_UNDEFINED))
        search->pending = Qel_NextHashEntry(&search->cursor);
    return search->pending != nullptr;
}

} // namespace

ElementSearch *QelStartSearch(VarRecord *array) {
    auto *search = static_cast<ElementSearch *>(QelAlloc(sizeof(ElementSearch)));
    ElementTable *table = array->elements;
    // The newest search heads the list and has the highest id. With 1, 2 and 3 open the next is 4;
    // once 3 is ended, the next is 3 again.
    search->id = table->searches ? table->searches->id + 1 : 1;
    search->array = array;
    search->pending = Qel_FirstHashEntry(&table->elements, &search->cursor);
    search->next = table->searches;
    table->searches = search;
    return search;
}

QelBytesKey QelNextSearchElement(ElementSearch *search) {
    if (!fetchDefined(search)) return {nullptr, 0};
    Qel_HashEntry *entry = search->pending;
    // Stepping on now keeps `pending` one entry ahead of what was handed out.
    search->pending = Qel_NextHashEntry(&search->cursor);
    return QelEntryKey(entry);
}

bool QelSearchHasMore(ElementSearch *search) { return fetchDefined(search); }

void QelEndSearch(ElementSearch *search) {
    // `link` is the address of the pointer leading to each search, so the head and later ones are
    // unlinked alike.
    for (ElementSearch **link = &search->array->elements->searches; *link; link = &(*link)->next) {
        if (*link == search) {
            *link = search->next;
            // Must return after this: *link is already the following search or null, and the loop
            // step would read through it.
            QelFree(search);
            return;
        }
    }
}

void QelDropSearches(VarRecord *array) {
    ElementTable *table = array->elements;
    while (ElementSearch *search = table->searches) {
        // The head moves on before the free, while `next` is still readable; the list ends up
        // null, so ids restart at 1.
        table->searches = search->next;
        QelFree(search);
    }
}

ElementSearch *QelFindSearch(Interp *ip, VarRecord *array, const char *arrayName,
                          const char *id) {
    const char *p = id;
    long long number = 0;
    bool wellFormed = std::strncmp(p, "s-", 2) == 0;
    if (wellFormed) {
        p += 2;
        const char *digits = p;
        // Ids are ints: more digits than that can never match, so stop counting.
        for (; QelIsDigit(*p); p++) {
            // Ten nines already pass INT_MAX, and further digits are then skipped, so `number`
            // stays far from overflow and equals no id.
            if (number <= INT_MAX) number = number * 10 + (*p - '0');
        }
        // Needs at least one digit and then a dash, so "s--a" and "s-1" are refused; p stays on
        // that dash.
        wellFormed = p != digits && *p == '-';
    }
    if (!wellFormed) {
        Qel_ResetResult(ip);
        Qel_AppendResult(ip, "illegal search identifier \"", id, "\"", nullptr);
        return nullptr;
    }
    // Everything after the dash is the name, further dashes included: "s-1-a-b" belongs to "a-b".
    // It must match the name as now written, so an id made under one name is refused through a
    // link with another.
    if (std::strcmp(p + 1, arrayName) != 0) {
        Qel_ResetResult(ip);
        Qel_AppendResult(ip, "search identifier \"", id, "\" isn't for variable \"", arrayName,
                         "\"", nullptr);
        return nullptr;
    }
    for (ElementSearch *search = array->elements->searches; search; search = search->next) {
        if (search->id == number) return search;
    }
    Qel_ResetResult(ip);
    Qel_AppendResult(ip, "couldn't find search \"", id, "\"", nullptr);
    return nullptr;
}
