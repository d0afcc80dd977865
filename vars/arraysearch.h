// Searches over an array's elements, as `array startsearch` and its partners use
// them. A search ends when an element of its array is created or removed (either
// could invalidate its cursor), or when the array is destroyed.
#pragma once

#include "vars/var.h"

struct ElementSearch {
    int id;                  // 1 or more; identifiers read "s-ID-ARRAYNAME"
    VarRecord *array;        // the array searched
    Qel_HashCursor cursor;   // over the element table
    Qel_HashEntry *pending;  // next entry to hand out, already fetched, or null
    ElementSearch *next;     // next older search of the same array
};

// Starts a search at the array's first element; its id is one more than that of
// the array's newest search, or 1.
ElementSearch *QelStartSearch(VarRecord *array);

// The name of the next defined element; its bytes are null when there are no more.
QelBytesKey QelNextSearchElement(ElementSearch *search);

// True when QelNextSearchElement would return a name.
bool QelSearchHasMore(ElementSearch *search);

// Ends one search.
void QelEndSearch(ElementSearch *search);

// Ends every search of an array.
void QelDropSearches(VarRecord *array);

// The search of `array` that identifier `id` names, or null with a message left.
ElementSearch *QelFindSearch(Interp *ip, VarRecord *array, const char *arrayName,
                          const char *id);
