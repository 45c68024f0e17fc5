#pragma once

#include "ziplib/Stream.h"

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ziplib {

class EListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EClassNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Base of the objects the lists hold; the class name identifies an item's
// class when a list is streamed.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    virtual std::string ClassName() const = 0;
};

class TClassRegistry;

// A list of object references that frees its items when it owns them
// (OwnsObjects, true for a new list).
class TObjectList : public TPersistent {
public:
    TObjectList() = default;
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;
    ~TObjectList() override;

    std::string ClassName() const override { return "TObjectList"; }

    bool OwnsObjects = true;

    int Count() const { return static_cast<int>(items_.size()); }
    int Capacity() const { return capacity_; }
    void SetCapacity(int capacity);
    TPersistent* Items(int index) const;

    // The index the item went to; -1 when a sorted list ignored it.
    virtual int Add(TPersistent* item);
    virtual void Insert(int index, TPersistent* item);
    virtual void Put(int index, TPersistent* item);
    virtual int IndexOf(const TPersistent* item) const;
    virtual void Clear();
    // The items stream by class name: `registry` makes, loads and saves them.
    virtual void LoadFromStream(TStream& stream, const TClassRegistry& registry);
    virtual void SaveToStream(TStream& stream, const TClassRegistry& registry) const;

    TPersistent* First() const { return Items(0); }
    TPersistent* Last() const { return Items(Count() - 1); }
    // The item after (next) or before `item`; null past either end; with no
    // item, the first (next) or the last.
    TPersistent* GetRelative(const TPersistent* item, bool next) const;

protected:
    [[noreturn]] virtual void Error(const std::string& message, int value) const;
    virtual void Grow();
    virtual void FreeObject(TPersistent* item);
    void InsertAt(int index, TPersistent* item);

private:
    std::vector<TPersistent*> items_;
    int capacity_ = 0;
};

enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

// A list kept in the order of Compare, searched by binary search.
class TSortedObjectList : public TObjectList {
public:
    std::string ClassName() const override { return "TSortedObjectList"; }

    TDuplicates Duplicates = dupError;

    int Add(TPersistent* item) override;
    // The position comes from the item's key; `index` is ignored.
    void Insert(int index, TPersistent* item) override;
    [[noreturn]] void Put(int index, TPersistent* item) override;
    int IndexOf(const TPersistent* item) const override;
    void LoadFromStream(TStream& stream, const TClassRegistry& registry) override;
    void SaveToStream(TStream& stream, const TClassRegistry& registry) const override;

    // True when the key is present; `index` is where it is or would go (with
    // dupAccept: the first item not less than the key).
    bool Search(const TPersistent* key, int& index) const;

protected:
    virtual const TPersistent* KeyOf(const TPersistent* item) const { return item; }
    // Negative, 0 or positive as `key1` sorts before, with or after `key2`.
    virtual int Compare(const TPersistent* key1, const TPersistent* key2) const = 0;
};

// How a streamed class is made, loaded and saved.
struct tRegisterRec {
    std::function<std::unique_ptr<TPersistent>()> create;
    std::function<void(TPersistent& object, TStream& stream)> load;
    std::function<void(const TPersistent& object, TStream& stream)> save;
};

// The classes a streamed list may hold, by class name (ignoring the case
// of A-Z, at most 63 characters). Whoever streams lists owns one and hands
// it to them.
class TClassRegistry {
public:
    void RegisterObjectClass(const std::string& className, tRegisterRec record);

    // Reads a class name, makes that class and loads it from the stream.
    std::unique_ptr<TPersistent> ReadObject(TStream& stream) const;
    // Writes the item's class name and its data.
    void WriteObject(const TPersistent* item, TStream& stream) const;

private:
    struct TCaseInsensitiveLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    const tRegisterRec* FindClass(const std::string& name) const;

    std::map<std::string, tRegisterRec, TCaseInsensitiveLess> classes_;
};

}  // namespace ziplib
