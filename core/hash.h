// Hash tables for the library's own code. Lookups go straight through the table's
// procedures, skipping the exported entry points (a call through the PLT each).
#pragma once

#include "qel.h"

#include <cstddef>
#include <cstring>

inline Qel_HashEntry *QelFindHashEntry(Qel_HashTable *table, const void *key) {
    return table->findEntry(table, key);
}

inline Qel_HashEntry *QelCreateHashEntry(Qel_HashTable *table, const void *key, int *newFlag) {
    return table->createEntry(table, key, newFlag);
}

// Keys counted in bytes, for tables keyed by script data (array elements), where a
// key may hold NULs: "a\0b" and "a" are different keys. Find and create take a
// `const QelBytesKey *`. An entry's key.string holds the bytes and a NUL after them,
// so a key without NULs still reads as its C string; its length is kept in front of
// the entry.
constexpr int QEL_KEYS_BYTES = -1;

struct QelBytesKey {
    const char *bytes;
    size_t length;
};

// The bytes of a counted key are preceded by this header, just before the entry.
constexpr size_t kBytesKeyHeader = sizeof(size_t);

inline QelBytesKey QelEntryKey(const Qel_HashEntry *entry) {
    size_t length;
    std::memcpy(&length, reinterpret_cast<const char *>(entry) - kBytesKeyHeader, sizeof length);
    return {entry->key.string, length};
}
