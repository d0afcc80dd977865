// Hash tables for the library's own code. Lookups go straight through the table's
// procedures, skipping the exported entry points (a call through the PLT each).
#pragma once

#include "qel.h"

inline Qel_HashEntry *findHashEntry(Qel_HashTable *table, const void *key) {
    return table->findEntry(table, key);
}

inline Qel_HashEntry *createHashEntry(Qel_HashTable *table, const void *key, int *newFlag) {
    return table->createEntry(table, key, newFlag);
}
