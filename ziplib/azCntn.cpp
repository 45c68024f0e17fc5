/*
 * Object lists that may own their items, a sorted variant, and a name-keyed class registry that
 * lets both be written to a stream and read back. TObjectList keeps raw pointers in items_ and
 * tracks its own capacity_ apart from the vector, growing it in steps through Grow.
 * TSortedObjectList reuses InsertAt but picks the position with a binary Search over Compare and
 * KeyOf. Streaming writes the list's header bytes and then hands every item to TClassRegistry,
 * which puts the class name before each item so ReadObject can find the matching create and load
 * functions again.
 */
#include "ziplib/azCntn.h"

#include "ziplib/AzLib.h"

#include <cmath>

namespace ziplib {
namespace {

// Capacities must stay below this bound; SetCapacity rejects anything equal to it or larger.
constexpr int kMaxCapacity = 0x1FFFFFFF;
// Class names are cut to this many characters both when registered and when written, so the length
// byte before a name always fits and a longer name still finds its record.
constexpr size_t kMaxClassName = 63;

// Short reads and writes become EStreamError, so the stream helpers below never hand back partial
// data.
void ReadExactly(TStream& stream, void* buffer, size_t count) {
    if (stream.Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void WriteExactly(TStream& stream, const void* buffer, size_t count) {
    if (stream.Write(buffer, count) != count) throw EStreamError("Stream write error");
}

uint8_t ReadU8(TStream& stream) {
    uint8_t value = 0;
    ReadExactly(stream, &value, 1);
    return value;
}

void WriteU8(TStream& stream, uint8_t value) { WriteExactly(stream, &value, 1); }

}  // namespace

// Frees the items when the list owns them; in a destructor only TObjectList's own Clear can run,
// and the qualification states that.
TObjectList::~TObjectList() { TObjectList::Clear(); }

void TObjectList::Error(const std::string& message, int value) const {
    throw EListError(message + " (" + std::to_string(value) + ")");
}

// capacity_, not the vector's own capacity, is what InsertAt compares against Count to decide when
// to Grow.
void TObjectList::SetCapacity(int capacity) {
    if (capacity < Count() || capacity >= kMaxCapacity) Error("List capacity out of bounds", capacity);
    items_.reserve(static_cast<size_t>(capacity));
    capacity_ = capacity;
}

// Growth steps: 0 to 4, 4 to 8, 8 to 16, then by the rounded square root, so 16 goes to 20 and 20
// to 24 (sqrt 20 is about 4.47, which rounds to 4).
void TObjectList::Grow() {
    int delta = 0;
    if (capacity_ <= 4) {
        delta = 4;
    } else if (capacity_ <= 8) {
        delta = 8;
    } else {
        delta = static_cast<int>(std::lround(std::sqrt(static_cast<double>(capacity_))));
    }
    SetCapacity(capacity_ + delta);
}

TPersistent* TObjectList::Items(int index) const {
    // Error throws EListError with the value appended, e.g. "List index out of bounds (5)".
    if (index < 0 || index >= Count()) Error("List index out of bounds", index);
    return items_[static_cast<size_t>(index)];
}

// No range check here; Add, Insert and the sorted Add pass an index already known to lie within
// 0..Count.
void TObjectList::InsertAt(int index, TPersistent* item) {
    if (Count() == capacity_) Grow();
    items_.insert(items_.begin() + index, item);
}

int TObjectList::Add(TPersistent* item) {
    InsertAt(Count(), item);
    return Count() - 1;
}

void TObjectList::Insert(int index, TPersistent* item) {
    if (index < 0 || index > Count()) Error("List index out of bounds", index);
    InsertAt(index, item);
}

// Replaces the reference only; the pointer that was at that index is not passed to FreeObject.
void TObjectList::Put(int index, TPersistent* item) {
    if (index < 0 || index >= Count()) Error("List index out of bounds", index);
    items_[static_cast<size_t>(index)] = item;
}

// Compares pointers, not contents, in a linear scan; the sorted list overrides this with a key
// search.
int TObjectList::IndexOf(const TPersistent* item) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i] == item) return static_cast<int>(i);
    }
    return -1;
}

// Items are deleted only while OwnsObjects is true at the moment of removal, so turning it off
// before Clear keeps them alive.
void TObjectList::FreeObject(TPersistent* item) {
    if (OwnsObjects) delete item;
}

void TObjectList::Clear() {
    for (TPersistent* item : items_) FreeObject(item);
    items_.clear();
    // Together with resetting capacity_, this makes the next Add start the growth sequence again
    // from 4.
    items_.shrink_to_fit();
    capacity_ = 0;
}

// An empty list gives null even when an item is passed. IndexOf is virtual, so a sorted list finds
// the item by key; an item that is not found throws instead of giving null.
TPersistent* TObjectList::GetRelative(const TPersistent* item, bool next) const {
    if (Count() == 0) return nullptr;
    if (!item) return next ? First() : Last();
    const int index = IndexOf(item);
    if (index < 0) throw EListError("tObject " + item->ClassName() + " not in item list");
    const int other = next ? index + 1 : index - 1;
    return other >= 0 && other < Count() ? items_[static_cast<size_t>(other)] : nullptr;
}

void TObjectList::SaveToStream(TStream& stream, const TClassRegistry& registry) const {
    // Layout: one byte for OwnsObjects, the count as four little-endian bytes (300 gives 2C 01 00
    // 00), then each item as the registry writes it.
    WriteU8(stream, OwnsObjects ? 1 : 0);
    const auto count = static_cast<uint32_t>(Count());
    const uint8_t countBytes[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                                   static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
    WriteExactly(stream, countBytes, sizeof(countBytes));
    for (const TPersistent* item : items_) registry.WriteObject(item, stream);
}

void TObjectList::LoadFromStream(TStream& stream, const TClassRegistry& registry) {
    // Clear runs under the old OwnsObjects, so the previous items are freed by the current setting
    // before the flag from the stream replaces it.
    Clear();
    OwnsObjects = ReadU8(stream) != 0;
    uint8_t countBytes[4];
    ReadExactly(stream, countBytes, sizeof(countBytes));
    const uint32_t count = countBytes[0] | countBytes[1] << 8 | countBytes[2] << 16 |
                           static_cast<uint32_t>(countBytes[3]) << 24;
    // Each item costs at least its name's length byte, so a count larger
    // than the stream fails on reading rather than on allocating.
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<TPersistent> item = registry.ReadObject(stream);
        TPersistent* raw = item.get();
        // Ownership passes to the list only when Add accepted the item; a duplicate that a sorted
        // list ignores gets -1 and the unique_ptr deletes it at the end of the iteration.
        if (Add(raw) >= 0) item.release();
    }
}

// Binary search over low..high. On a hit in any mode but dupAccept, setting low to middle ends the
// loop with index on that item; with dupAccept the search keeps narrowing left to the first item
// not less than the key. Example: keys 1,3,3,5, searching 3 with dupAccept: middle 1 hits, high 0;
// middle 0 is less, low 1, so index 1.
bool TSortedObjectList::Search(const TPersistent* key, int& index) const {
    int low = 0;
    int high = Count() - 1;
    bool found = false;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int c = Compare(KeyOf(Items(middle)), key);
        if (c < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (c == 0) {
                found = true;
                if (Duplicates != dupAccept) low = middle;
            }
        }
    }
    index = low;
    return found;
}

int TSortedObjectList::Add(TPersistent* item) {
    int index = 0;
    // dupIgnore returns -1 without inserting, dupError throws, and dupAccept inserts before the
    // equal items at the index Search found.
    if (Search(KeyOf(item), index)) {
        if (Duplicates == dupIgnore) return -1;
        if (Duplicates == dupError) throw EListError("Duplicate Object index");
    }
    InsertAt(index, item);
    return index;
}

void TSortedObjectList::Insert(int, TPersistent* item) { Add(item); }

// Placing an item at a chosen index could break the order, so this always throws.
void TSortedObjectList::Put(int, TPersistent*) { throw EListError("Cannot <Put> an Object in a sorted list!"); }

// Finds by key, not by pointer: with equal keys the index can belong to another item that has the
// same key.
int TSortedObjectList::IndexOf(const TPersistent* item) const {
    int index = 0;
    return Search(KeyOf(item), index) ? index : -1;
}

void TSortedObjectList::SaveToStream(TStream& stream, const TClassRegistry& registry) const {
    // The Duplicates byte comes before the base layout, and LoadFromStream reads it back in the
    // same order.
    WriteU8(stream, Duplicates);
    TObjectList::SaveToStream(stream, registry);
}

void TSortedObjectList::LoadFromStream(TStream& stream, const TClassRegistry& registry) {
    const uint8_t duplicates = ReadU8(stream);
    // Values past dupError are rejected before the cast, so Duplicates only ever holds one of the
    // three modes.
    if (duplicates > dupError) throw EStreamError("Invalid duplicates mode (" + std::to_string(duplicates) + ")");
    Duplicates = static_cast<TDuplicates>(duplicates);
    TObjectList::LoadFromStream(stream, registry);
}

bool TClassRegistry::TCaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return CompareTextAscii(a, b) < 0;
}

const tRegisterRec* TClassRegistry::FindClass(const std::string& name) const {
    const auto found = classes_.find(name);
    return found == classes_.end() ? nullptr : &found->second;
}

void TClassRegistry::RegisterObjectClass(const std::string& className, tRegisterRec record) {
    // A name that compares equal to one already registered replaces its record.
    classes_[className.substr(0, kMaxClassName)] = std::move(record);
}

std::unique_ptr<TPersistent> TClassRegistry::ReadObject(TStream& stream) const {
    // On read the length byte allows up to 255 characters, though writes never exceed
    // kMaxClassName.
    const uint8_t length = ReadU8(stream);
    std::string name(length, '\0');
    ReadExactly(stream, name.data(), name.size());
    const tRegisterRec* record = FindClass(name);
    if (!record) throw EClassNotFound("Class <" + name + "> not registered");
    // The object is made first, then load fills it from the bytes after the name; if load throws,
    // the unique_ptr deletes the half-loaded object.
    std::unique_ptr<TPersistent> object = record->create();
    record->load(*object, stream);
    return object;
}

void TClassRegistry::WriteObject(const TPersistent* item, TStream& stream) const {
    // Registration is checked before anything is written, so an unregistered class throws without
    // leaving a partial name in the stream.
    if (!item) throw EClassNotFound("Nil Source Class!");
    const std::string name = item->ClassName().substr(0, kMaxClassName);
    const tRegisterRec* record = FindClass(name);
    if (!record) throw EClassNotFound("Source Class <" + name + "> not registered");
    WriteU8(stream, static_cast<uint8_t>(name.size()));
    WriteExactly(stream, name.data(), name.size());
    record->save(*item, stream);
}

}  // namespace ziplib
