/*
 * Checks THashList and TZqDBFieldsIterater. THashList maps string keys to void pointers in a set
 * number of buckets, each bucket a binary tree of keys. TZqDBFieldsIterater indexes field
 * definitions by their lower-cased names. The list's traits decide how keys compare, and the
 * case-sensitive traits used here keep "Name" and "name" apart. Add raises EHashList on a
 * duplicate and leaves the list unchanged, and Find fills its output only on a match. Iterate and
 * IterateMethod walk each tree in pre-order, where the callback may change stored values and stops
 * the walk by returning false.
 */
#include "foundation/db_fields.h"
#include "foundation/hash_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Turns a small integer into a distinct pointer value, so entries can be told apart without
// allocating anything.
void *Tag(intptr_t n) { return reinterpret_cast<void *>(n); }

// Keys in the order Iterate visits them.
std::vector<std::string> VisitOrder(THashList &list)
{
    std::vector<std::string> keys;
    // Returning true from each call lets the walk cover every entry.
    list.IterateMethod(nullptr, [&keys](void *, const std::string &key, void *&) {
        keys.push_back(key);
        return true;
    });
    return keys;
}

} // namespace

TEST(HashString, MatchesTheElfHash)
{
    // For keys this short each byte is added after shifting the running value left four bits, so
    // "ab" is 97 * 16 + 98 = 1650.
    const struct {
        std::string key;
        uint32_t hash;
    } cases[] = {
        {"", 0},
        {"a", 97},
        {"ab", 1650},
        {"submissionkey", 56430873},
        {"zqb12_345Comment", 250236052},
        {"\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8", 249350776}, // bytes count as unsigned
    };
    for (const auto &c : cases)
        EXPECT_EQ(HashString(c.key), c.hash) << c.key;
}

TEST(HashList, AddsFindsAndRefusesDuplicates)
{
    // The two keys differ only in case, and the case-sensitive traits keep both.
    THashList list(GetCaseSensitiveTraits(), 16);
    list.Add("Name", Tag(1));
    list.Add("name", Tag(2));
    EXPECT_EQ(list.Count(), 2);

    void *data = nullptr;
    ASSERT_TRUE(list.Find("Name", data));
    EXPECT_EQ(data, Tag(1));
    ASSERT_TRUE(list.Find("name", data));
    EXPECT_EQ(data, Tag(2));
    // A failed Find leaves the output as it was, which the surviving 99 shows.
    data = Tag(99);
    EXPECT_FALSE(list.Find("NAME", data));
    EXPECT_EQ(data, Tag(99));

    try {
        list.Add("name", Tag(3));
        FAIL() << "duplicate accepted";
    } catch (const EHashList &e) {
        EXPECT_STREQ(e.what(), "Duplicate hash list entry: name");
    }
    // The refused duplicate changes neither the count nor the value already stored under "name".
    EXPECT_EQ(list.Count(), 2);
    ASSERT_TRUE(list.Find("name", data));
    EXPECT_EQ(data, Tag(2));
}

TEST(HashList, ManyKeysInOneBucket)
{
    // Sorted keys in one bucket make one tree as deep as the key count.
    THashList list(GetCaseSensitiveTraits(), 1);
    constexpr int kKeys = 4000;
    for (int i = 0; i < kKeys; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k%07d", i);
        list.Add(key, Tag(i));
    }
    EXPECT_EQ(list.Count(), kKeys);
    // Every 97th key is checked, which makes 42 lookups spread down the whole depth of the tree.
    for (int i = 0; i < kKeys; i += 97) {
        char key[16];
        std::snprintf(key, sizeof key, "k%07d", i);
        void *data = nullptr;
        ASSERT_TRUE(list.Find(key, data)) << key;
        EXPECT_EQ(data, Tag(i));
    }
    // The walk has to reach all 4000 entries of the deep tree.
    EXPECT_EQ(VisitOrder(list).size(), static_cast<size_t>(kKeys));
    // After Clear the count is zero and a key that was present no longer matches.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    void *data = nullptr;
    EXPECT_FALSE(list.Find("k0000000", data));
}

TEST(HashList, ZeroBucketsStillWork)
{
    // A list built with zero buckets still answers Find and accepts Add. SetSize(0) is refused
    // while the list holds entries.
    THashList list(GetCaseSensitiveTraits(), 0);
    void *data = nullptr;
    EXPECT_FALSE(list.Find("a", data));
    list.Add("a", Tag(1));
    ASSERT_TRUE(list.Find("a", data));
    EXPECT_EQ(data, Tag(1));

    try {
        list.SetSize(0);
        FAIL() << "emptied a filled list";
    } catch (const EHashList &e) {
        EXPECT_STREQ(e.what(), "HashList: must be empty to set size to zero");
    }
    list.Clear();
    list.SetSize(0);
    EXPECT_FALSE(list.Find("a", data));
    list.Add("b", Tag(2)); // no buckets left: the list takes one again
    ASSERT_TRUE(list.Find("b", data));
}

TEST(HashList, ResizingKeepsEveryEntry)
{
    THashList list(GetCaseSensitiveTraits(), 3);
    for (int i = 0; i < 100; ++i)
        list.Add("key" + std::to_string(i), Tag(i));
    // Growing from 3 to 800 buckets keeps all 100 entries, and each keeps its data.
    list.SetSize(800);
    EXPECT_EQ(list.BucketCount(), 800);
    EXPECT_EQ(list.Count(), 100);
    for (int i = 0; i < 100; ++i) {
        void *data = nullptr;
        ASSERT_TRUE(list.Find("key" + std::to_string(i), data));
        EXPECT_EQ(data, Tag(i));
    }
}

TEST(HashList, IteratesPreOrderAndStopsOnFalse)
{
    THashList list(GetCaseSensitiveTraits(), 1);
    for (const char *key : {"m", "c", "x", "a", "e", "z"})
        list.Add(key, nullptr);
    // With one bucket the six keys form one tree rooted at "m". Pre-order visits a node, then its
    // left subtree, then its right, giving m, c, a, e, x, z.
    EXPECT_EQ(VisitOrder(list), (std::vector<std::string>{"m", "c", "a", "e", "x", "z"}));

    std::vector<std::string> seen;
    // The callback returns false on "a", so "e", "x" and "z" are never visited.
    list.IterateMethod(nullptr, [&seen](void *, const std::string &key, void *&) {
        seen.push_back(key);
        return key != "a";
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"m", "c", "a"}));
}

TEST(HashList, CallbacksChangeStoredValues)
{
    THashList list(GetCaseSensitiveTraits(), 4);
    for (int i = 0; i < 10; ++i)
        list.Add("k" + std::to_string(i), new int(i));
    // The callback gets the stored pointer by reference. Here it adds one to the int each pointer
    // points to, so k3 now reads 4.
    list.IterateMethod(nullptr, [](void *, const std::string &, void *&data) {
        ++*static_cast<int *>(data);
        return true;
    });
    void *data = nullptr;
    ASSERT_TRUE(list.Find("k3", data));
    EXPECT_EQ(*static_cast<int *>(data), 4);

    // FreeHashData<int> runs for each entry, and the next walk checks that every stored pointer is
    // now null.
    list.Iterate(nullptr, FreeHashData<int>); // the leak checker sees anything left behind
    list.IterateMethod(nullptr, [](void *, const std::string &key, void *&value) {
        EXPECT_EQ(value, nullptr) << key;
        return true;
    });
}

TEST(DBFields, LooksUpByLowerCaseName)
{
    const std::vector<TDBFieldDef> fields = {
        {"Email", 0, ftString, 80},
        {"datercvd", 0, ftDateTime, 0},
        {"zqb4Comment", 0, ftMemo, 0},
    };
    TZqDBFieldsIterater it(fields);
    EXPECT_EQ(it.FieldCount(), 3);
    EXPECT_EQ(it.GetFieldIndex("email"), 0);
    EXPECT_EQ(it.GetFieldIndex("datercvd"), 1);
    EXPECT_EQ(it.GetFieldIndex("zqb4comment"), 2);
    // Lookup matches the lower-cased name exactly, so "email" finds "Email". The name as declared
    // is not found and raises an Exception that names it.
    try {
        it.GetFieldIndex("Email");
        FAIL() << "lookup is exact";
    } catch (const Exception &e) {
        EXPECT_STREQ(e.what(), "DB Field: Email not found");
    }

    TDBFieldDef def;
    // FindField hands back the definition with its name as declared, and returns false instead of
    // raising when the name is absent.
    ASSERT_TRUE(it.FindField("email", def));
    EXPECT_EQ(def, (TDBFieldDef{"Email", 0, ftString, 80}));
    EXPECT_FALSE(it.FindField("remoteip", def));
}

TEST(DBFields, RefusesNamesDifferingOnlyInCase)
{
    // Both names lower-case to "email" and collide in the index, so construction raises the list's
    // duplicate error.
    EXPECT_THROW(TZqDBFieldsIterater({{"Email", 0, ftString, 5}, {"EMAIL", 0, ftString, 5}}), EHashList);
}

TEST(DBFields, EmptyFieldListHasNoFields)
{
    // With no fields FindField returns false, while GetFieldIndex raises.
    TZqDBFieldsIterater it({});
    TDBFieldDef def;
    EXPECT_FALSE(it.FindField("uniqueid", def));
    EXPECT_THROW(it.GetFieldIndex("uniqueid"), Exception);
}
