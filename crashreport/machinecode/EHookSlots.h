#pragma once

#include <mutex>
#include <vector>

namespace crashreport {

// Pointer slots (method-table entries, any code pointer held in a table)
// redirected to other values, each with the value it held before. Safe to
// use from several threads. Destroying the list restores every slot.
class THookedMethodsList {
public:
    THookedMethodsList() = default;
    THookedMethodsList(const THookedMethodsList&) = delete;
    THookedMethodsList& operator=(const THookedMethodsList&) = delete;
    ~THookedMethodsList();

    // Puts `newValue` into table[index] and gives the value it replaced.
    // When the slot holds `newValue` already, gives the value recorded when it
    // was hooked (the slot's value when it was not hooked by this list). A
    // slot outside every loaded module is left as it is (its value is given);
    // an unreadable one gives nullptr.
    void* HookSlot(void** table, int index, void* newValue);
    // Puts back the value recorded for table[index] (the latest hook of it);
    // false when none is recorded.
    bool UnhookSlot(void** table, int index);
    // Puts back every recorded slot, the latest hooks first.
    void RestoreAll();

private:
    struct Record {
        void** Table;
        void* OldValue;
        int Index;
    };

    std::mutex lock_;
    std::vector<Record> records_;
};

}  // namespace crashreport
