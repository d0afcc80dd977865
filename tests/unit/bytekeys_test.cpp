// Counted bytes inside the library: hash keys that may hold NULs, and list texts
// whose elements do.
#include "core/core.h"
#include "core/list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The key is handed over as a pointer and a length, so a NUL inside it is data like any other
// byte. The struct points into `key`, which has to live through the call.
Qel_HashEntry *Find(Qel_HashTable *table, const std::string &key) {
    QelBytesKey bytes{key.data(), key.size()};
    return Qel_FindHashEntry(table, &bytes);
}

Qel_HashEntry *Create(Qel_HashTable *table, const std::string &key, int *isNew) {
    QelBytesKey bytes{key.data(), key.size()};
    return Qel_CreateHashEntry(table, &bytes, isNew);
}

TEST(ByteKeysTest, KeysDifferingAfterANulAreDistinctAndSurviveGrowth) {
    Qel_HashTable table;
    Qel_InitHashTable(&table, QEL_KEYS_BYTES);
    // The `s` suffix keeps the full length of a literal: "a\0"s has two bytes, where a plain
    // literal converted to a string would stop at the NUL and repeat "a".
    std::vector<std::string> keys = {"a"s, "a\0b"s, "a\0"s, "\0"s, ""s, "\0a"s};
    // These twenty keys are equal up to their NUL, so a hash or comparison that stopped there
    // would merge them into one entry.
    for (int i = 0; i < 20; i++) keys.push_back("k\0"s + std::to_string(i));
    int isNew;
    for (const std::string &key : keys) {
        // The value is the address of the string in `keys`. The vector no longer grows at this
        // point, so the addresses hold for the comparison in the second loop.
        Qel_SetHashValue(Create(&table, key, &isNew), &key);
        EXPECT_EQ(isNew, 1);
    }
    EXPECT_EQ(table.entryCount, int(keys.size()));
    EXPECT_GT(table.bucketCount, QEL_SMALL_HASH_TABLE); // grown, entries rehashed counted
    for (const std::string &key : keys) {
        Qel_HashEntry *entry = Find(&table, key);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(Qel_GetHashValue(entry), &key);
        QelBytesKey stored = QelEntryKey(entry);
        EXPECT_EQ(std::string(stored.bytes, stored.length), key);
        // One NUL follows the counted bytes of a stored key and is not part of its length.
        EXPECT_EQ(stored.bytes[stored.length], '\0');
    }
    EXPECT_EQ(Create(&table, "a\0b"s, &isNew), Find(&table, "a\0b"s));
    EXPECT_EQ(isNew, 0);
    EXPECT_EQ(Find(&table, "a\0c"s), nullptr);
    Qel_DeleteHashEntry(Find(&table, "a\0"s));
    EXPECT_EQ(Find(&table, "a\0"s), nullptr);
    EXPECT_NE(Find(&table, "a"s), nullptr);
    Qel_DeleteHashTable(&table);
}

std::string TextOf(Value *value) { return std::string(QelValueText(value), QelValueLength(value)); }

// Every byte in every position of an element goes into a list text without a NUL
// and splits back to the same bytes, among other elements.
TEST(ByteKeysTest, EveryByteRoundTripsThroughTheListFormat) {
    for (int byte = 0; byte < 256; byte++) {
        std::string c(1, char(byte));
        // The byte stands first, in the middle, last and alone. Before a digit it shows that an
        // escape does not run on into the next character; after a backslash, that the two are not
        // read as one escape.
        for (const std::string &element : {c + "ab", "a" + c + "b", "ab" + c, c, c + "1", "\\" + c}) {
            // The last neighbour has an unmatched brace, so it needs quoting of its own and would
            // spoil the split if left bare.
            Value *items[] = {QelNewTextValue("x"), QelNewValue(element.data(), element.size()),
                              QelNewTextValue("{y")};
            for (Value *item : items) QelHoldValue(item);
            size_t length;
            char *text = QelMergeElements(3, items, &length);
            EXPECT_EQ(std::string(text, length).find('\0'), std::string::npos) << byte;
            ValueList *split;
            ASSERT_EQ(QelSplitListToValues(nullptr, text, length, &split, nullptr), QEL_OK) << text;
            ASSERT_EQ(split->count, 3u);
            EXPECT_EQ(TextOf(split->items[1]), element) << byte << " in " << text;
            EXPECT_EQ(TextOf(split->items[2]), "{y");
            QelFreeValueList(split);
            QelFree(text);
            for (Value *item : items) QelReleaseValueHold(item);
        }
    }
}

TEST(ByteKeysTest, ARawNulInAListTextIsAByteOfItsElement) {
    struct Case {
        std::string text;
        std::vector<std::string> elements;
    } cases[] = {
        {"a\0b c"s, {"a\0b"s, "c"}},
        {"{a\0b} \"c\0\" \0"s, {"a\0b"s, "c\0"s, "\0"s}},
        {"x\\000y \\x00"s, {"x\0y"s, "\0"s}},
        {"a\\\0b \"\\\0\""s, {"a\0b"s, "\0"s}}, // a backslash before a NUL stands for it
    };
    for (const Case &c : cases) {
        ValueList *split;
        ASSERT_EQ(QelSplitListToValues(nullptr, c.text.c_str(), c.text.size(), &split, nullptr), QEL_OK);
        std::vector<std::string> got;
        for (uint32_t i = 0; i < split->count; i++) got.push_back(TextOf(split->items[i]));
        EXPECT_EQ(got, c.elements);
        QelFreeValueList(split);
    }
    ValueList *split;
    // The brace stays open to the counted end. The NUL neither closes the element nor ends the
    // text early.
    std::string open = "{a\0"s;
    EXPECT_EQ(QelSplitListToValues(nullptr, open.c_str(), open.size(), &split, nullptr), QEL_ERROR);
}

}  // namespace
