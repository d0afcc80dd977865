// Hash tables for the library's own code. Lookups go straight through the table's
// procedures, skipping the exported entry points (a call through the PLT each).
#pragma once

#include "qel.h"

inline Qel_HashEntry *QelFindHashEntry(Qel_HashTable *table, const void *key) {
    return table->findEntry(table, key);
}

inline Qel_HashEntry *QelCreateHashEntry(Qel_HashTable *table, const void *key, int *newFlag) {
    return table->createEntry(table, key, newFlag);
}
