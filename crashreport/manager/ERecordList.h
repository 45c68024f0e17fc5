#pragma once

#include <algorithm>
#include <memory>
#include <vector>

namespace crashreport {

// An owning list of diagnosis records. Records live on the heap so that a
// pointer from GetItem stays valid until that record is deleted, whatever is
// added or sorted meanwhile.
template <typename Record>
class TRavelinRecordList {
public:
    TRavelinRecordList() = default;
    TRavelinRecordList(const TRavelinRecordList&) = delete;
    TRavelinRecordList& operator=(const TRavelinRecordList&) = delete;
    TRavelinRecordList(TRavelinRecordList&&) noexcept = default;
    TRavelinRecordList& operator=(TRavelinRecordList&&) noexcept = default;

    int Count() const { return static_cast<int>(items_.size()); }
    Record* GetItem(int index) const { return items_.at(index).get(); }
    Record& Add(Record record) {
        items_.push_back(std::make_unique<Record>(std::move(record)));
        return *items_.back();
    }
    void Delete(int index) { items_.erase(items_.begin() + index); }
    void Clear() { items_.clear(); }

    // Stable sort by `key(record)`, ascending.
    template <typename Key>
    void SortBy(Key key) {
        std::stable_sort(items_.begin(), items_.end(),
                         [&](const auto& a, const auto& b) { return key(*a) < key(*b); });
    }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<Record>> items_;
};

}  // namespace crashreport
