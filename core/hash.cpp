// Chained hash tables keyed by strings, counted bytes, single words or arrays of N words. Each
// entry is one allocation holding its key inline. Tables start with 4 buckets inside
// the record and grow by 4 whenever there are 3 entries per bucket; they never shrink.
#include "core/hash.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The multiplier is odd, so words that differ in their low 32 bits still differ after the
// multiplication; they can meet only when the index keeps too few bits.
constexpr uint32_t kWordScramble = 1103515245u; // 0x41C64E6D
constexpr int kStatsChains = 10;  // chain lengths counted one by one; longer ones pooled
// This must hold the whole report: Qel_HashStats adds up the lengths snprintf returns and passes
// the room left, which would be wrong once the sum passed this size. Longer or extra lines need a
// larger value.
constexpr int kStatsBytes = 900;

// The inline key storage. Addressed from the entry itself because it really runs
// past the declared size of the key union.
inline char *keyStorage(Qel_HashEntry *entry) {
    return reinterpret_cast<char *>(entry) + offsetof(Qel_HashEntry, key);
}
// For array keys, where keyKind words lie one after another in the entry.
inline uintptr_t *keyWords(Qel_HashEntry *entry) {
    return reinterpret_cast<uintptr_t *>(keyStorage(entry));
}

// h = 9h + c over signed bytes, in 32-bit unsigned arithmetic so overflow wraps.
inline uint32_t stringHash(const char *key, size_t *lengthOut) {
    uint32_t h = 0;
    const char *p = key;
    // For "ab" h goes 0, 97, 9 * 97 + 98 = 971, and mask 3 of a four-bucket table picks bucket 3.
    // A byte of 0xFF counts as -1, whatever the host's plain char is.
    for (; *p; p++) h = 9 * h + static_cast<uint32_t>(static_cast<signed char>(*p));
    *lengthOut = p - key;
    return h;
}

// The same over counted bytes, so a key without NULs lands where its string would.
inline uint32_t bytesHash(const char *key, size_t length) {
    uint32_t h = 0;
    // The count alone ends the loop, so a NUL inside the key still multiplies h by 9: "a" gives
    // 97, "a" and a NUL give 873.
    for (size_t i = 0; i < length; i++) h = 9 * h + static_cast<uint32_t>(static_cast<signed char>(key[i]));
    return h;
}

// Word keys share their low bits (aligned pointers, small integers), so the index
// comes from the high bits of a multiplicative scramble.
inline int wordIndex(const Qel_HashTable *table, uintptr_t word) {
    // Only the low 32 bits of the word take part. Words that differ above them share a bucket and
    // are told apart by the comparison along the chain.
    auto scrambled = static_cast<int32_t>(static_cast<uint32_t>(word) * kWordScramble);
    // With shift 28 and mask 3, word 16 scrambles to 0x1C64E6D0 and lands in bucket 1, word 32 to
    // 0x38C9CDA0 and bucket 3, though their own low bits are the same. The mask also removes the
    // sign bits that shifting a negative number brings in.
    return (scrambled >> table->hashShift) & table->indexMask;
}

// The sum ignores order, so {1, 2} and {2, 1} share a bucket and findInArrays has to compare the
// words themselves.
inline uintptr_t wordSum(const uintptr_t *words, int count) {
    uint32_t sum = 0;
    for (int i = 0; i < count; i++) sum += static_cast<uint32_t>(words[i]);
    return sum;
}

// Entries don't store their hash, so growth works the bucket out again from the stored key. Each
// case must compute exactly what the find and create functions of its key kind compute, or entries
// would be lost to lookups after the table grows.
int entryIndex(const Qel_HashTable *table, Qel_HashEntry *entry) {
    switch (table->keyKind) {
    case QEL_KEYS_STRING: {
        size_t length;
        return static_cast<int>(stringHash(keyStorage(entry), &length)) & table->indexMask;
    }
    case QEL_KEYS_WORD:
        return wordIndex(table, reinterpret_cast<uintptr_t>(entry->key.oneWord));
    case QEL_KEYS_BYTES: {
        QelBytesKey key = QelEntryKey(entry);
        return static_cast<int>(bytesHash(key.bytes, key.length)) & table->indexMask;
    }
    // For array keys keyKind is itself the number of words.
    default:
        return wordIndex(table, wordSum(keyWords(entry), table->keyKind));
    }
}

// Moves the entries to a bucket array four times as large by relinking them. The entries stay
// where they are in memory, so pointers to them remain good, but their order within a chain may
// change.
void growTable(Qel_HashTable *table) {
    Qel_HashEntry **oldBuckets = table->bucketArray;
    int oldCount = table->bucketCount;
    table->bucketCount *= 4;
    table->bucketArray = static_cast<Qel_HashEntry **>(
        QelAlloc(table->bucketCount * sizeof(Qel_HashEntry *)));
    for (int i = 0; i < table->bucketCount; i++) table->bucketArray[i] = nullptr;
    table->growThreshold *= 4;
    // Four times the buckets need two more index bits: the first growth goes from shift 28 and
    // mask 3 to shift 26 and mask 15. Shift and mask must change together, and before entryIndex
    // is called below.
    table->hashShift -= 2;
    table->indexMask = (table->indexMask << 2) | 3;

    for (int i = 0; i < oldCount; i++) {
        Qel_HashEntry *next;
        for (Qel_HashEntry *entry = oldBuckets[i]; entry; entry = next) {
            // Read first, because relinking overwrites chainNext.
            next = entry->chainNext;
            Qel_HashEntry **bucket = &table->bucketArray[entryIndex(table, entry)];
            entry->chainNext = *bucket;
            // Qel_DeleteHashEntry starts from this pointer, which would otherwise still point into
            // the old array.
            entry->bucketSlot = bucket;
            *bucket = entry;
        }
    }
    // The first bucket array is part of the table record and was never allocated by itself.
    if (oldBuckets != table->inlineBuckets) QelFree(oldBuckets);
}

// The bytes of an entry with `keySize` bytes of key storage: never less than the
// declared record, so every field access stays inside the block.
size_t entryBytes(size_t keySize) {
    size_t size = offsetof(Qel_HashEntry, key) + keySize;
    return size < sizeof(Qel_HashEntry) ? sizeof(Qel_HashEntry) : size;
}

void freeEntry(const Qel_HashTable *table, Qel_HashEntry *entry) {
    if (table->keyKind == QEL_KEYS_BYTES) {
        // An entry with a counted key starts kBytesKeyHeader bytes into its block, and the block's
        // own address is what must be freed.
        QelFree(reinterpret_cast<char *>(entry) - kBytesKeyHeader);
    } else {
        QelFree(entry);
    }
}

// Makes a new entry the head of `bucket`; the caller copies the key in and then
// calls finishInsert.
Qel_HashEntry *linkEntry(Qel_HashTable *table, int bucket, Qel_HashEntry *entry) {
    // New entries go to the front, so a chain is searched from the latest insertion backwards.
    Qel_HashEntry **slot = &table->bucketArray[bucket];
    entry->chainNext = *slot;
    entry->table = table;
    entry->bucketSlot = slot;
    entry->value = nullptr;
    *slot = entry;
    return entry;
}

// A new entry with `keySize` bytes of key storage, linked as above.
Qel_HashEntry *linkNewEntry(Qel_HashTable *table, int bucket, size_t keySize) {
    return linkEntry(table, bucket, static_cast<Qel_HashEntry *>(QelAlloc(entryBytes(keySize))));
}

// The key must be complete before this call, since growing hashes every entry again, the new one
// included.
Qel_HashEntry *finishInsert(Qel_HashTable *table, Qel_HashEntry *entry, int *newFlag) {
    *newFlag = 1;
    // With four buckets the threshold is 12: the twelfth entry makes 16 buckets and a threshold of
    // 48.
    if (++table->entryCount >= table->growThreshold) growTable(table);
    return entry;
}

// Keys are short names: comparing in line beats a call into the C library.
inline bool sameKey(const char *a, const char *b) {
    // Keys of different length part at the shorter one's NUL at the latest, so neither is read
    // past its end.
    for (; *a == *b; a++, b++) {
        if (*a == '\0') return true;
    }
    return false;
}

// The caller has already found the lengths equal. With length 0 nothing is compared and the keys
// match.
inline bool sameBytes(const char *a, const char *b, size_t length) {
    for (size_t i = 0; i < length; i++) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The caller passes the bucket in, so that stringCreate can use the same index for the insertion
// after a miss.
Qel_HashEntry *findInString(Qel_HashTable *table, const char *key, int bucket) {
    for (Qel_HashEntry *entry = table->bucketArray[bucket]; entry; entry = entry->chainNext) {
        if (sameKey(keyStorage(entry), key)) return entry;
    }
    return nullptr;
}

Qel_HashEntry *stringFind(Qel_HashTable *table, const void *key) {
    auto *text = static_cast<const char *>(key);
    size_t length;
    int bucket = static_cast<int>(stringHash(text, &length)) & table->indexMask;
    return findInString(table, text, bucket);
}

// A key already present gives its entry back with the value untouched and newFlag 0; otherwise the
// key is copied, and the caller's text is not needed afterwards.
Qel_HashEntry *stringCreate(Qel_HashTable *table, const void *key, int *newFlag) {
    auto *text = static_cast<const char *>(key);
    size_t length;
    int bucket = static_cast<int>(stringHash(text, &length)) & table->indexMask;
    if (Qel_HashEntry *entry = findInString(table, text, bucket)) {
        *newFlag = 0;
        return entry;
    }
    // The bucket computed for the search is still right here, because the table can grow only in
    // finishInsert.
    Qel_HashEntry *entry = linkNewEntry(table, bucket, length + 1);
    std::memcpy(keyStorage(entry), text, length + 1);
    return finishInsert(table, entry, newFlag);
}

Qel_HashEntry *findInBytes(Qel_HashTable *table, const QelBytesKey *key, int bucket) {
    for (Qel_HashEntry *entry = table->bucketArray[bucket]; entry; entry = entry->chainNext) {
        // Comparing lengths first keeps sameBytes inside the stored key and tells a key from a
        // longer one that begins with it.
        if (QelEntryKey(entry).length == key->length && sameBytes(keyStorage(entry), key->bytes, key->length))
            return entry;
    }
    return nullptr;
}

// Here key points to a QelBytesKey, a pointer with a length, not to the bytes themselves.
Qel_HashEntry *bytesFind(Qel_HashTable *table, const void *key) {
    auto *bytes = static_cast<const QelBytesKey *>(key);
    int bucket = static_cast<int>(bytesHash(bytes->bytes, bytes->length)) & table->indexMask;
    return findInBytes(table, bytes, bucket);
}

Qel_HashEntry *bytesCreate(Qel_HashTable *table, const void *key, int *newFlag) {
    auto *bytes = static_cast<const QelBytesKey *>(key);
    int bucket = static_cast<int>(bytesHash(bytes->bytes, bytes->length)) & table->indexMask;
    if (Qel_HashEntry *entry = findInBytes(table, bytes, bucket)) {
        *newFlag = 0;
        return entry;
    }
    // The block holds the length header, then the entry with the key bytes and a closing NUL,
    // which the + 1 makes room for.
    auto *block = static_cast<char *>(QelAlloc(kBytesKeyHeader + entryBytes(bytes->length + 1)));
    // Stored ahead of finishInsert, as growth needs the key's length to hash it again.
    std::memcpy(block, &bytes->length, sizeof bytes->length);
    Qel_HashEntry *entry = linkEntry(table, bucket, reinterpret_cast<Qel_HashEntry *>(block + kBytesKeyHeader));
    std::memcpy(keyStorage(entry), bytes->bytes, bytes->length);
    // The NUL is not part of the key and is not counted in its length.
    keyStorage(entry)[bytes->length] = '\0';
    return finishInsert(table, entry, newFlag);
}

Qel_HashEntry *findInWords(Qel_HashTable *table, void *word, int bucket) {
    for (Qel_HashEntry *entry = table->bucketArray[bucket]; entry; entry = entry->chainNext) {
        if (entry->key.oneWord == word) return entry;
    }
    return nullptr;
}

// The key argument is the word itself, not a pointer to it, and it is never dereferenced.
Qel_HashEntry *wordFind(Qel_HashTable *table, const void *key) {
    void *word = const_cast<void *>(key);
    return findInWords(table, word, wordIndex(table, reinterpret_cast<uintptr_t>(word)));
}

Qel_HashEntry *wordCreate(Qel_HashTable *table, const void *key, int *newFlag) {
    void *word = const_cast<void *>(key);
    int bucket = wordIndex(table, reinterpret_cast<uintptr_t>(word));
    if (Qel_HashEntry *entry = findInWords(table, word, bucket)) {
        *newFlag = 0;
        return entry;
    }
    Qel_HashEntry *entry = linkNewEntry(table, bucket, sizeof(void *));
    entry->key.oneWord = word;
    return finishInsert(table, entry, newFlag);
}

// All keyKind words must match bit for bit and in the same order.
Qel_HashEntry *findInArrays(Qel_HashTable *table, const uintptr_t *words, int bucket) {
    size_t bytes = table->keyKind * sizeof(uintptr_t);
    for (Qel_HashEntry *entry = table->bucketArray[bucket]; entry; entry = entry->chainNext) {
        if (std::memcmp(keyWords(entry), words, bytes) == 0) return entry;
    }
    return nullptr;
}

Qel_HashEntry *arrayFind(Qel_HashTable *table, const void *key) {
    auto *words = static_cast<const uintptr_t *>(key);
    return findInArrays(table, words, wordIndex(table, wordSum(words, table->keyKind)));
}

Qel_HashEntry *arrayCreate(Qel_HashTable *table, const void *key, int *newFlag) {
    auto *words = static_cast<const uintptr_t *>(key);
    int bucket = wordIndex(table, wordSum(words, table->keyKind));
    if (Qel_HashEntry *entry = findInArrays(table, words, bucket)) {
        *newFlag = 0;
        return entry;
    }
    size_t bytes = table->keyKind * sizeof(uintptr_t);
    Qel_HashEntry *entry = linkNewEntry(table, bucket, bytes);
    std::memcpy(keyWords(entry), words, bytes);
    return finishInsert(table, entry, newFlag);
}

// Qel_DeleteHashTable installs this and deletedCreate, so that using a deleted table stops with a
// message instead of following freed chains.
Qel_HashEntry *deletedFind(Qel_HashTable *, const void *) {
    Qel_Panic("called Qel_FindHashEntry on deleted table");
    return nullptr;
}

Qel_HashEntry *deletedCreate(Qel_HashTable *, const void *, int *) {
    Qel_Panic("called Qel_CreateHashEntry on deleted table");
    return nullptr;
}

}  // namespace

// bucketArray points into the record itself at first, so an initialized table must not be copied
// or moved as plain bytes. A keyKind other than the three named ones is taken as the number of
// words in each key.
void Qel_InitHashTable(Qel_HashTable *table, int keyKind) {
    table->bucketArray = table->inlineBuckets;
    for (Qel_HashEntry *&bucket : table->inlineBuckets) bucket = nullptr;
    table->bucketCount = QEL_SMALL_HASH_TABLE;
    table->entryCount = 0;
    table->growThreshold = 3 * QEL_SMALL_HASH_TABLE;
    // Together with mask 3 this selects bits 28 and 29 of the scrambled word; each growth adds the
    // two bits below.
    table->hashShift = 28;
    table->indexMask = QEL_SMALL_HASH_TABLE - 1;
    table->keyKind = keyKind;
    if (keyKind == QEL_KEYS_STRING) {
        table->findEntry = stringFind;
        table->createEntry = stringCreate;
    } else if (keyKind == QEL_KEYS_WORD) {
        table->findEntry = wordFind;
        table->createEntry = wordCreate;
    } else if (keyKind == QEL_KEYS_BYTES) {
        table->findEntry = bytesFind;
        table->createEntry = bytesCreate;
    } else {
        table->findEntry = arrayFind;
        table->createEntry = arrayCreate;
    }
}

// Frees the entries and any allocated bucket array, but neither the record nor what the entries'
// values point to; the caller deals with those. Qel_InitHashTable makes the record usable again.
void Qel_DeleteHashTable(Qel_HashTable *table) {
    for (int i = 0; i < table->bucketCount; i++) {
        Qel_HashEntry *next;
        for (Qel_HashEntry *entry = table->bucketArray[i]; entry; entry = next) {
            next = entry->chainNext;
            freeEntry(table, entry);
        }
    }
    if (table->bucketArray != table->inlineBuckets) QelFree(table->bucketArray);
    table->findEntry = deletedFind;
    table->createEntry = deletedCreate;
}

Qel_HashEntry *Qel_FindHashEntry(Qel_HashTable *table, const void *key) {
    return QelFindHashEntry(table, key);
}

Qel_HashEntry *Qel_CreateHashEntry(Qel_HashTable *table, const void *key, int *newFlag) {
    return QelCreateHashEntry(table, key, newFlag);
}

// The stored bucket address saves hashing the key, but chains link one way only, so an entry that
// isn't first needs a walk to find its predecessor.
void Qel_DeleteHashEntry(Qel_HashEntry *entry) {
    Qel_HashEntry **slot = entry->bucketSlot;
    if (*slot == entry) {
        *slot = entry->chainNext;
    } else {
        Qel_HashEntry *previous = *slot;
        while (previous && previous->chainNext != entry) previous = previous->chainNext;
        if (!previous) {
            // Reached when the entry isn't in its own bucket's chain; nothing has been unlinked,
            // counted or freed by then.
            Qel_Panic("malformed bucket chain in Qel_DeleteHashEntry");
            return;
        }
        previous->chainNext = entry->chainNext;
    }
    // The table is reached through the entry, so the count and the key kind must be read before
    // the block is freed.
    entry->table->entryCount--;
    freeEntry(entry->table, entry);
}

// Entries come in bucket order, not in order of insertion. Creating entries during a walk can grow
// the table and rearrange the buckets under the cursor, so some may be missed or returned twice.
Qel_HashEntry *Qel_FirstHashEntry(Qel_HashTable *table, Qel_HashCursor *cursor) {
    cursor->table = table;
    cursor->nextBucket = 0;
    cursor->pendingEntry = nullptr;
    return Qel_NextHashEntry(cursor);
}

// The cursor already holds the following entry, so the caller may delete the entry
// just returned before asking for the next one.
Qel_HashEntry *Qel_NextHashEntry(Qel_HashCursor *cursor) {
    // Skips empty buckets; once all are used up, further calls keep returning null.
    while (!cursor->pendingEntry) {
        if (cursor->nextBucket >= cursor->table->bucketCount) return nullptr;
        cursor->pendingEntry = cursor->table->bucketArray[cursor->nextBucket++];
    }
    Qel_HashEntry *entry = cursor->pendingEntry;
    // The look-ahead covers one entry: deleting the one just returned is fine, but deleting the
    // one waiting here would leave the cursor pointing to freed memory.
    cursor->pendingEntry = entry->chainNext;
    return entry;
}

// The returned text is a newly allocated block that the caller must free.
char *Qel_HashStats(Qel_HashTable *table) {
    int chainCounts[kStatsChains] = {};
    int overflow = 0;
    double average = 0.0; // stays 0 for an empty table rather than dividing by zero
    for (int i = 0; i < table->bucketCount; i++) {
        int length = 0;
        for (Qel_HashEntry *entry = table->bucketArray[i]; entry; entry = entry->chainNext) {
            length++;
        }
        // Lengths 0 to 9 have their own counters; a chain of 10 or more goes to the pooled one.
        if (length < kStatsChains) {
            chainCounts[length]++;
        } else {
            overflow++;
        }
        if (table->entryCount > 0) {
            // Finding an entry in a chain of n takes (n + 1) / 2 comparisons on average, weighted
            // by the chain's share of the entries. Three entries in chains of 2 and 1 give 1.0 +
            // 0.33, printed as 1.3.
            average += (length + 1.0) * (static_cast<double>(length) / table->entryCount) / 2.0;
        }
    }

    auto *text = static_cast<char *>(QelAlloc(kStatsBytes));
    int used = std::snprintf(text, kStatsBytes, "%d entries in table, %d buckets\n",
                             table->entryCount, table->bucketCount);
    for (int i = 0; i < kStatsChains; i++) {
        used += std::snprintf(text + used, kStatsBytes - used,
                              "number of buckets with %d entries: %d\n", i, chainCounts[i]);
    }
    used += std::snprintf(text + used, kStatsBytes - used,
                          "number of buckets with %d or more entries: %d\n", kStatsChains,
                          overflow);
    std::snprintf(text + used, kStatsBytes - used, "average search distance for entry: %.1f",
                  average);
    return text;
}
