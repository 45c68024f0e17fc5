/*
 * Tests the container library: how an object list's capacity grows, its bounds errors, how a
 * sorted list places or refuses duplicates by its Duplicates mode, walking neighbours with
 * GetRelative, freeing items only when the list owns them, and streaming lists through a class
 * registry by class name. TItem carries an integer key and can set a caller's flag when it is
 * destroyed, which lets a test see whether a list deleted it. TItemList sorts TItems by that key.
 * Keys and ListErrorOf turn a list's contents and a thrown EListError into plain values for the
 * assertions.
 */
#include "tests/ziplib/ZipTestSupport.h"
#include "ziplib/azCntn.h"

#include <gtest/gtest.h>

#include <functional>

namespace ziplib {
namespace {

using testing::TMemoryStream;

// An item with a key that reports its destruction.
class TItem : public TPersistent {
public:
    // `freed` may be null; when it is set it must outlive the item, since the destructor writes
    // through it.
    TItem(int key, bool* freed = nullptr) : key(key), freed_(freed) {}
    ~TItem() override {
        if (freed_) *freed_ = true;
    }
    std::string ClassName() const override { return "TItem"; }

    int key;

private:
    bool* freed_;
};

class TItemList : public TSortedObjectList {
protected:
    // Orders by key: a negative result puts a before b, and zero marks a duplicate for the list's
    // Duplicates mode to handle.
    int Compare(const TPersistent* a, const TPersistent* b) const override {
        return static_cast<const TItem*>(a)->key - static_cast<const TItem*>(b)->key;
    }
};

// Reads the keys in list order; every item must be a TItem, since the cast is not checked.
std::vector<int> Keys(const TObjectList& list) {
    std::vector<int> keys;
    for (int i = 0; i < list.Count(); ++i) keys.push_back(static_cast<TItem*>(list.Items(i))->key);
    return keys;
}

// The message of the EListError that `call` throws.
std::string ListErrorOf(const std::function<void()>& call) {
    // Returns the message instead of asserting, so each test can compare it with EXPECT_EQ;
    // another exception, or none, yields a marker text that fails that comparison.
    try {
        call();
    } catch (const EListError& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("another exception: ") + error.what();
    }
    return "no exception";
}

// Records each capacity the list passes through while 30 items are added, giving steps of 4, 4, 8,
// 4, 4, 5 and 5.
TEST(azCntnTest, CapacityGrowsByFourThenEightThenTheSquareRoot) {
    TObjectList list;
    std::vector<int> capacities = {list.Capacity()};
    for (int i = 0; i < 30; ++i) {
        list.Add(new TItem(i));
        if (list.Capacity() != capacities.back()) capacities.push_back(list.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{0, 4, 8, 16, 20, 24, 29, 34}));
    // After 30 adds the count is 30, so a capacity of 3 would drop items and is refused, the asked
    // value appearing in the message.
    EXPECT_EQ(ListErrorOf([&] { list.SetCapacity(3); }), "List capacity out of bounds (3)");
    // Index 30 equals the count and is therefore outside for reading.
    EXPECT_EQ(ListErrorOf([&] { list.Items(30); }), "List index out of bounds (30)");
    auto* outside = new TItem(0);
    // The refused insert leaves `outside` out of the list, so the test must delete it itself.
    EXPECT_EQ(ListErrorOf([&] { list.Insert(31, outside); }), "List index out of bounds (31)");
    delete outside;
}

TEST(azCntnTest, SortedListsHandleDuplicatesByMode) {
    TItemList list;
    // Added as 5, 1, 3, the items are placed by Compare and read back sorted.
    for (int key : {5, 1, 3}) list.Add(new TItem(key));
    EXPECT_EQ(Keys(list), (std::vector<int>{1, 3, 5}));

    list.Duplicates = dupIgnore;
    bool freed = false;
    // A stack item: with dupIgnore the list neither keeps nor deletes it, which `freed` staying
    // false confirms, so its own scope ends its life.
    TItem duplicate(3, &freed);
    EXPECT_EQ(list.Add(&duplicate), -1);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_FALSE(freed);

    list.Duplicates = dupError;
    TItem again(3);
    // Under dupError the duplicate throws; `again` is never taken, so it can stay on the stack.
    try {
        list.Add(&again);
        FAIL() << "a duplicate was added";
    } catch (const EListError& error) {
        EXPECT_STREQ(error.what(), "Duplicate Object index");
    }

    list.Duplicates = dupAccept;
    auto* accepted = new TItem(3);
    // Under dupAccept the equal key lands at index 1, before the 3 already present.
    EXPECT_EQ(list.Add(accepted), 1);
    EXPECT_EQ(Keys(list), (std::vector<int>{1, 3, 3, 5}));
    EXPECT_EQ(list.Items(1), accepted);
    // Sorted lists refuse Put, which sets an item by position.
    EXPECT_EQ(ListErrorOf([&] { list.Put(0, accepted); }), "Cannot <Put> an Object in a sorted list!");
}

TEST(azCntnTest, GetRelativeWalksBothWaysAndRefusesStrangers) {
    TObjectList list;
    // On an empty list a null start yields null.
    EXPECT_EQ(list.GetRelative(nullptr, true), nullptr);
    auto* first = new TItem(1);
    auto* second = new TItem(2);
    list.Add(first);
    list.Add(second);
    // A null start gives the first item walking forward and the last walking back; stepping past
    // either end gives null.
    EXPECT_EQ(list.GetRelative(nullptr, true), first);
    EXPECT_EQ(list.GetRelative(nullptr, false), second);
    EXPECT_EQ(list.GetRelative(first, true), second);
    EXPECT_EQ(list.GetRelative(second, true), nullptr);
    EXPECT_EQ(list.GetRelative(first, false), nullptr);
    TItem stranger(9);
    try {
        // An item that is not in the list throws, and the message names its ClassName.
        list.GetRelative(&stranger, true);
        FAIL() << "an item of another list was found";
    } catch (const EListError& error) {
        EXPECT_STREQ(error.what(), "tObject TItem not in item list");
    }
}

TEST(azCntnTest, ListsFreeTheirItemsOnlyWhenTheyOwnThem) {
    bool ownedFreed = false;
    bool borrowedFreed = false;
    TItem borrowed(2, &borrowedFreed);
    {
        TObjectList owning;
        owning.Add(new TItem(1, &ownedFreed));
        TObjectList borrowing;
        // Clearing OwnsObjects leaves `borrowed`, a stack object, to its own scope, while the
        // owning list deletes its heap item when destroyed.
        borrowing.OwnsObjects = false;
        borrowing.Add(&borrowed);
    }
    EXPECT_TRUE(ownedFreed);
    EXPECT_FALSE(borrowedFreed);
}

class azCntnRegistryTest : public ::testing::Test {
protected:
    // Each test gets its own registry, so registrations never carry over between tests.
    TClassRegistry registry;
};

TEST_F(azCntnRegistryTest, ListsStreamTheirItemsByRegisteredClassName) {
    // Registers a factory, a reader and a writer for TItem; the key travels as one byte, so only
    // keys 0 to 255 come back unchanged.
    registry.RegisterObjectClass("TItem",
                                 {[] { return std::make_unique<TItem>(0); },
                                  [](TPersistent& object, TStream& stream) {
                                      uint8_t key = 0;
                                      stream.Read(&key, 1);
                                      static_cast<TItem&>(object).key = key;
                                  },
                                  [](const TPersistent& object, TStream& stream) {
                                      const auto key = static_cast<uint8_t>(static_cast<const TItem&>(object).key);
                                      stream.Write(&key, 1);
                                  }});
    TItemList saved;
    saved.Duplicates = dupAccept;
    for (int key : {7, 3, 3}) saved.Add(new TItem(key));
    TMemoryStream memory;
    saved.SaveToStream(memory, registry);
    // The exact bytes SaveToStream writes for the three items; the length is passed because the
    // text holds zero bytes.
    EXPECT_EQ(memory.Bytes(), std::string("\x01\x01\x03\x00\x00\x00\x05TItem\x03\x05TItem\x03\x05TItem\x07", 27));

    // Rewinds, since saving left the position at the end of the stream.
    memory.Seek(0, soBeginning);
    TItemList loaded;
    loaded.LoadFromStream(memory, registry);
    // The Duplicates mode is restored from the stream along with the items, and the keys come back
    // in sorted order.
    EXPECT_EQ(loaded.Duplicates, dupAccept);
    EXPECT_EQ(Keys(loaded), (std::vector<int>{3, 3, 7}));
}

TEST_F(azCntnRegistryTest, UnknownClassesAreRefusedByName) {
    // The stream names a class that the registry was never given.
    TMemoryStream memory(std::string("\x06TOther", 7));
    try {
        registry.ReadObject(memory);
        FAIL() << "an unregistered class was read";
    } catch (const EClassNotFound& error) {
        EXPECT_STREQ(error.what(), "Class <TOther> not registered");
    }
    TItem item(1);
    try {
        // Writing is refused both for an unregistered class and for a null object, each with its
        // own message.
        registry.WriteObject(&item, memory);
        FAIL() << "an unregistered class was written";
    } catch (const EClassNotFound& error) {
        EXPECT_STREQ(error.what(), "Source Class <TItem> not registered");
    }
    try {
        registry.WriteObject(nullptr, memory);
        FAIL() << "no item was written";
    } catch (const EClassNotFound& error) {
        EXPECT_STREQ(error.what(), "Nil Source Class!");
    }
}

}  // namespace
}  // namespace ziplib
