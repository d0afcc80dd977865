// Hash tables: string, one-word and N-word keys, growth, deletion, cursors, statistics.
#include "qel.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The panic procedure receives only a format and its arguments, so the messages are gathered in a
// variable outside it. A test must clear the list before it starts.
std::vector<std::string> panics;

// This handler returns to its caller, so the library function carries on after the panic and the
// test can check what it returns. Messages longer than 255 characters are cut to fit the buffer.
void capturePanic(const char *format, ...) {
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    panics.push_back(message);
}

class HashTable : public ::testing::Test {
protected:
    void SetUp() override { Qel_InitHashTable(&table, QEL_KEYS_STRING); }
    void TearDown() override { Qel_DeleteHashTable(&table); }

    // For keys that must not be in the table yet. isNew starts at -1, so a call that never sets it
    // is caught as well as one that reports an old entry. Tests of existing keys call
    // Qel_CreateHashEntry directly.
    Qel_HashEntry *add(const std::string &key) {
        int isNew = -1;
        Qel_HashEntry *entry = Qel_CreateHashEntry(&table, key.c_str(), &isNew);
        EXPECT_EQ(isNew, 1) << key;
        return entry;
    }
    // Subtracting pointers gives the index in buckets, not bytes. The result makes sense only
    // while the entry's bucketSlot points into the current array, so growth has to update it.
    int bucketOf(Qel_HashEntry *entry) {
        return static_cast<int>(entry->bucketSlot - table.bucketArray);
    }

    Qel_HashTable table;
};

// "prefix" followed by n in decimal.
std::string numbered(const char *prefix, int n) {
    std::string key = prefix;
    key += std::to_string(n);
    return key;
}

// A separate computation of the string hash to hold the table against: h becomes 9 * h plus the
// character, modulo 2^32. "a" gives 97 and "ab" gives 9 * 97 + 98 = 971. Characters count as
// signed, so byte 0xe9 adds -23.
uint32_t stringHash(const char *key) {
    uint32_t h = 0;
    for (; *key; key++) h = 9 * h + static_cast<uint32_t>(static_cast<signed char>(*key));
    return h;
}

// The index for word and array keys: multiply modulo 2^32, shift down as a signed number, mask.
// Word 3 gives 0xC552EB47; shifted by 28 that is -4, and -4 & 3 is 0. The sign bits brought in by
// the shift lie above the mask.
int scrambledIndex(uint32_t word, int shift, int mask) {
    return (static_cast<int32_t>(word * 1103515245u) >> shift) & mask;
}

}  // namespace

TEST_F(HashTable, StartsWithFourInlineBuckets) {
    EXPECT_EQ(table.bucketArray, table.inlineBuckets);
    EXPECT_EQ(table.bucketCount, 4);
    EXPECT_EQ(table.entryCount, 0);
    // The threshold is three entries per bucket, 3 * 4.
    EXPECT_EQ(table.growThreshold, 12);
    EXPECT_EQ(table.hashShift, 28);
    EXPECT_EQ(table.indexMask, 3);
    EXPECT_EQ(Qel_FindHashEntry(&table, "missing"), nullptr);
}

TEST_F(HashTable, TwelfthKeyGrowsToSixteenBuckets) {
    // Eleven keys stay one below the threshold of 12, so the table must still be using its inline
    // buckets.
    for (int i = 0; i < 11; i++) add(numbered("key", i));
    EXPECT_EQ(table.bucketCount, 4);
    EXPECT_EQ(table.bucketArray, table.inlineBuckets);
    add("key11");
    EXPECT_EQ(table.bucketCount, 16);
    EXPECT_NE(table.bucketArray, table.inlineBuckets);
    EXPECT_EQ(table.growThreshold, 48);
    // Growth multiplies the buckets by four, which takes two more index bits, so the shift drops
    // by 2 while the mask widens from 3 to 15.
    EXPECT_EQ(table.hashShift, 26);
    EXPECT_EQ(table.indexMask, 15);
    EXPECT_EQ(table.entryCount, 12);
    for (int i = 0; i < 12; i++) {
        std::string key = numbered("key", i);
        Qel_HashEntry *entry = Qel_FindHashEntry(&table, key.c_str());
        ASSERT_NE(entry, nullptr) << key;
        EXPECT_STREQ(static_cast<char *>(Qel_GetHashKey(&table, entry)), key.c_str());
        // String keys are placed by the low bits of their hash, without the scrambling used for
        // words. After growth each entry must sit in, and point to, the bucket its hash gives for
        // 16 buckets.
        EXPECT_EQ(bucketOf(entry), static_cast<int>(stringHash(key.c_str()) & 15));
    }
}

TEST_F(HashTable, FortyEighthKeyGrowsToSixtyFourBuckets) {
    for (int i = 0; i < 47; i++) add(numbered("k", i));
    EXPECT_EQ(table.bucketCount, 16);
    // 48 is the threshold 3 * 16 set by the first growth; the next one becomes 3 * 64 = 192.
    add("k47");
    EXPECT_EQ(table.bucketCount, 64);
    EXPECT_EQ(table.growThreshold, 192);
    EXPECT_EQ(table.hashShift, 24);
    EXPECT_EQ(table.indexMask, 63);
    for (int i = 0; i < 48; i++) {
        EXPECT_NE(Qel_FindHashEntry(&table, numbered("k", i).c_str()), nullptr);
    }
}

TEST_F(HashTable, CreatingAnExistingKeyReturnsTheSameEntry) {
    Qel_HashEntry *entry = add("name");
    // The table's address serves merely as a recognisable non-null value, to show that the second
    // create leaves the value alone.
    Qel_SetHashValue(entry, &table);
    // Reset to -1, so that the 0 below must come from the call.
    int isNew = -1;
    EXPECT_EQ(Qel_CreateHashEntry(&table, "name", &isNew), entry);
    EXPECT_EQ(isNew, 0);
    EXPECT_EQ(Qel_GetHashValue(entry), &table);
    EXPECT_EQ(table.entryCount, 1);
}

TEST_F(HashTable, NewEntryHasNullValue) {
    EXPECT_EQ(Qel_GetHashValue(add("fresh")), nullptr);
}

TEST_F(HashTable, KeysDifferingInCaseAndTheEmptyKeyAreDistinct) {
    Qel_HashEntry *lower = add("abc");
    Qel_HashEntry *upper = add("ABC");
    // The empty key is an ordinary key: its hash is 0, which puts it in bucket 0.
    Qel_HashEntry *empty = add("");
    EXPECT_NE(lower, upper);
    EXPECT_EQ(Qel_FindHashEntry(&table, "abc"), lower);
    EXPECT_EQ(Qel_FindHashEntry(&table, "ABC"), upper);
    EXPECT_EQ(Qel_FindHashEntry(&table, ""), empty);
    EXPECT_EQ(Qel_FindHashEntry(&table, "Abc"), nullptr);
}

TEST_F(HashTable, HighBitCharactersHashAsSignedBytes) {
    // The letter "t" is no hex digit and so ends the first escape; the key is three bytes long.
    const char key[] = "\xe9t\xe9";
    Qel_HashEntry *entry = add(key);
    // Traced: -23, then 9 * -23 + 116 = -91, then 9 * -91 - 23 = -842, whose low two bits give
    // bucket 2.
    EXPECT_EQ(bucketOf(entry), static_cast<int>(stringHash(key) & 3));
    EXPECT_EQ(Qel_FindHashEntry(&table, key), entry);
}

TEST_F(HashTable, NewerEntriesHeadTheirBucket) {
    // "a" (97) and "e" (101) both land in bucket 1 of 4.
    Qel_HashEntry *a = add("a");
    Qel_HashEntry *e = add("e");
    EXPECT_EQ(bucketOf(a), 1);
    EXPECT_EQ(table.bucketArray[1], e);
    EXPECT_EQ(e->chainNext, a);
    Qel_HashCursor cursor;
    // The cursor follows a chain from its head, so the newer entry comes out first.
    EXPECT_EQ(Qel_FirstHashEntry(&table, &cursor), e);
    EXPECT_EQ(Qel_NextHashEntry(&cursor), a);
    EXPECT_EQ(Qel_NextHashEntry(&cursor), nullptr);
}

TEST_F(HashTable, DeletingAnEntryUnlinksItFromAnyChainPosition) {
    Qel_HashEntry *a = add("a");
    Qel_HashEntry *e = add("e");
    Qel_HashEntry *i = add("i"); // 105: bucket 1 as well
    // New entries go in at the head, so the chain runs i, e, a. Taking out e must join i to a,
    // taking out the head must change the bucket itself, and the last removal must leave the
    // bucket null.
    Qel_DeleteHashEntry(e);      // middle of the chain
    EXPECT_EQ(table.entryCount, 2);
    EXPECT_EQ(Qel_FindHashEntry(&table, "e"), nullptr);
    EXPECT_EQ(i->chainNext, a);
    Qel_DeleteHashEntry(i);      // head
    EXPECT_EQ(table.bucketArray[1], a);
    Qel_DeleteHashEntry(a);
    EXPECT_EQ(table.bucketArray[1], nullptr);
    EXPECT_EQ(table.entryCount, 0);
}

TEST_F(HashTable, DeletingDuringIterationVisitsEveryOtherEntryOnce) {
    // Thirty keys pass the first growth at 12 but not the one at 48, so the walk covers 16
    // buckets.
    for (int i = 0; i < 30; i++) add(numbered("item", i));
    std::map<std::string, int> visits;
    Qel_HashCursor cursor;
    int n = 0;
    for (Qel_HashEntry *entry = Qel_FirstHashEntry(&table, &cursor); entry;
         entry = Qel_NextHashEntry(&cursor)) {
        visits[static_cast<char *>(Qel_GetHashKey(&table, entry))]++;
        // The entry just returned may be deleted, so the cursor must not need it to find the next
        // one. Its key is read before this point, while it still exists. Deletion falls on n = 0,
        // 2, ... 28, which is 15 of the 30.
        if (n++ % 2 == 0) Qel_DeleteHashEntry(entry);
    }
    EXPECT_EQ(visits.size(), 30u);
    for (auto &[key, count] : visits) EXPECT_EQ(count, 1) << key;
    EXPECT_EQ(table.entryCount, 15);
}

TEST_F(HashTable, EmptyTableIterationEndsAtOnce) {
    Qel_HashCursor cursor;
    EXPECT_EQ(Qel_FirstHashEntry(&table, &cursor), nullptr);
}

TEST_F(HashTable, StatsDescribeTheBucketDistribution) {
    add("a"); // buckets 1, 2 and 3
    add("b");
    add("c");
    char *stats = Qel_HashStats(&table);
    // Codes 97, 98 and 99 leave bucket 0 empty. Each key is first in its chain, so the average
    // distance is (1 + 1 + 1) / 3 = 1.0.
    EXPECT_STREQ(stats,
                 "3 entries in table, 4 buckets\n"
                 "number of buckets with 0 entries: 1\n"
                 "number of buckets with 1 entries: 3\n"
                 "number of buckets with 2 entries: 0\n"
                 "number of buckets with 3 entries: 0\n"
                 "number of buckets with 4 entries: 0\n"
                 "number of buckets with 5 entries: 0\n"
                 "number of buckets with 6 entries: 0\n"
                 "number of buckets with 7 entries: 0\n"
                 "number of buckets with 8 entries: 0\n"
                 "number of buckets with 9 entries: 0\n"
                 "number of buckets with 10 or more entries: 0\n"
                 "average search distance for entry: 1.0");
    // The report is allocated for the caller, who must release it with QelFree.
    QelFree(stats);
}

TEST_F(HashTable, StatsCountLongChainsTogether) {
    // Eleven keys in bucket 1 (codes 97, 101, ... all congruent to 1 mod 4).
    for (int i = 0; i < 11; i++) add(std::string(1, static_cast<char>('!' + 4 * i)));
    char *stats = Qel_HashStats(&table);
    std::string text = stats;
    QelFree(stats);
    EXPECT_NE(text.find("number of buckets with 0 entries: 3\n"), std::string::npos);
    EXPECT_NE(text.find("number of buckets with 10 or more entries: 1\n"), std::string::npos);
    // The entries of the one chain lie at distances 1 to 11: 66 / 11 = 6.0.
    EXPECT_NE(text.find("average search distance for entry: 6.0"), std::string::npos);
}

TEST_F(HashTable, StatsOfAnEmptyTableReportZeroDistance) {
    char *stats = Qel_HashStats(&table);
    std::string text = stats;
    QelFree(stats);
    EXPECT_EQ(text.substr(0, text.find('\n')), "0 entries in table, 4 buckets");
    // With no entries there is nothing to divide by, and the average is given as 0.0. The last
    // line has no newline after it, so the text after the final newline is the whole line.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "average search distance for entry: 0.0");
}

TEST(HashTablePanics, MalformedChainAndDeletedTablePanic) {
    panics.clear();
    Qel_SetPanicProc(capturePanic);
    Qel_HashTable table;
    Qel_InitHashTable(&table, QEL_KEYS_STRING);
    int isNew;
    Qel_HashEntry *a = Qel_CreateHashEntry(&table, "a", &isNew); // bucket 1
    Qel_HashEntry *b = Qel_CreateHashEntry(&table, "b", &isNew); // bucket 2
    Qel_HashEntry **home = a->bucketSlot;
    // Entry a now claims to belong to b's bucket, whose chain does not contain it, so the deletion
    // cannot find it and must panic.
    a->bucketSlot = b->bucketSlot;
    Qel_DeleteHashEntry(a);
    // The right bucket is put back so that the table is sound again before it is deleted as a
    // whole.
    a->bucketSlot = home;
    // The failed deletion must not have changed the count.
    EXPECT_EQ(table.entryCount, 2);

    Qel_DeleteHashTable(&table);
    // Once the handler has returned, both calls on the deleted table answer null instead of
    // touching its buckets.
    EXPECT_EQ(Qel_FindHashEntry(&table, "a"), nullptr);
    EXPECT_EQ(Qel_CreateHashEntry(&table, "a", &isNew), nullptr);
    // The handler is global to the process, so it is taken out before the checks that follow and
    // before other tests run.
    Qel_SetPanicProc(nullptr);
    EXPECT_EQ(panics, (std::vector<std::string>{
                          "malformed bucket chain in Qel_DeleteHashEntry",
                          "called Qel_FindHashEntry on deleted table",
                          "called Qel_CreateHashEntry on deleted table",
                      }));

    // A deleted table may be initialised again.
    Qel_InitHashTable(&table, QEL_KEYS_STRING);
    Qel_CreateHashEntry(&table, "again", &isNew);
    EXPECT_EQ(isNew, 1);
    Qel_DeleteHashTable(&table);
}

TEST(WordKeys, WordIsTheKeyAndIndexComesFromTheScrambledHighBits) {
    Qel_HashTable table;
    Qel_InitHashTable(&table, QEL_KEYS_WORD);
    int isNew;
    // Forty keys lie between the thresholds 12 and 48, which leaves 16 buckets. The vector keeps
    // its size, so the addresses used as keys stay valid.
    std::vector<int> cells(40);
    for (int &cell : cells) {
        Qel_HashEntry *entry = Qel_CreateHashEntry(&table, &cell, &isNew);
        EXPECT_EQ(isNew, 1);
        EXPECT_EQ(Qel_GetHashKey(&table, entry), &cell);
    }
    EXPECT_EQ(table.bucketCount, 16);
    for (int &cell : cells) {
        Qel_HashEntry *entry = Qel_FindHashEntry(&table, &cell);
        ASSERT_NE(entry, nullptr);
        // Only the low 32 bits of the address enter the index. The shift of 26 and mask of 15
        // belong to 16 buckets.
        auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&cell));
        EXPECT_EQ(entry->bucketSlot - table.bucketArray, scrambledIndex(word, 26, 15));
    }
    EXPECT_EQ(Qel_FindHashEntry(&table, nullptr), nullptr);
    // 7 is not a multiple of an int's alignment, so it cannot be the address of one of the cells.
    EXPECT_EQ(Qel_FindHashEntry(&table, reinterpret_cast<void *>(7)), nullptr);
    Qel_DeleteHashTable(&table);
}

TEST(WordKeys, SmallIntegersAreValidKeys) {
    Qel_HashTable table;
    Qel_InitHashTable(&table, QEL_KEYS_WORD);
    int isNew;
    // Key 0 is the null pointer, and it must work like the others.
    for (uintptr_t i = 0; i < 100; i++) {
        // Storing i + 1 gives even key 0 a value other than null, which is what a new entry holds
        // by default.
        Qel_SetHashValue(Qel_CreateHashEntry(&table, reinterpret_cast<void *>(i), &isNew), i + 1);
    }
    EXPECT_EQ(table.entryCount, 100);
    for (uintptr_t i = 0; i < 100; i++) {
        Qel_HashEntry *entry = Qel_FindHashEntry(&table, reinterpret_cast<void *>(i));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Qel_GetHashValue(entry)), i + 1);
    }
    Qel_DeleteHashTable(&table);
}

TEST(ArrayKeys, TwoWordKeysInEitherOrderAreDistinctButShareABucket) {
    Qel_HashTable table;
    Qel_InitHashTable(&table, 2);
    int isNew;
    const uintptr_t forward[2] = {1, 2}, backward[2] = {2, 1}, other[2] = {1, 3};
    Qel_HashEntry *first = Qel_CreateHashEntry(&table, forward, &isNew);
    Qel_HashEntry *second = Qel_CreateHashEntry(&table, backward, &isNew);
    EXPECT_EQ(isNew, 1);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->bucketSlot, second->bucketSlot);
    // The words of a key are added before scrambling. 1 + 2 and 2 + 1 are both 3, so the two keys
    // share bucket 0 and only the comparison of whole keys can tell them apart.
    EXPECT_EQ(first->bucketSlot - table.bucketArray, scrambledIndex(3, 28, 3));
    EXPECT_EQ(Qel_FindHashEntry(&table, forward), first);
    EXPECT_EQ(Qel_FindHashEntry(&table, backward), second);
    EXPECT_EQ(Qel_FindHashEntry(&table, other), nullptr);
    auto *stored = static_cast<uintptr_t *>(Qel_GetHashKey(&table, second));
    EXPECT_EQ(stored[0], 2u);
    EXPECT_EQ(stored[1], 1u);
    Qel_DeleteHashTable(&table);
}

TEST(ArrayKeys, ManyThreeWordKeysSurviveGrowth) {
    Qel_HashTable table;
    Qel_InitHashTable(&table, 3);
    int isNew;
    for (uintptr_t i = 0; i < 200; i++) {
        // The three words add up to 7 * i - 1 with wrap-around, a different sum for each i, while
        // ~i fills the high bits of the last word.
        const uintptr_t key[3] = {i, i * 7, ~i};
        Qel_CreateHashEntry(&table, key, &isNew);
        EXPECT_EQ(isNew, 1);
    }
    // The table grows at 12, 48 and 192 entries, to 16, 64 and 256 buckets; the next threshold,
    // 768, is out of reach for 200 keys.
    EXPECT_EQ(table.bucketCount, 256);
    for (uintptr_t i = 0; i < 200; i++) {
        const uintptr_t key[3] = {i, i * 7, ~i};
        EXPECT_NE(Qel_FindHashEntry(&table, key), nullptr) << i;
    }
    Qel_DeleteHashTable(&table);
}
