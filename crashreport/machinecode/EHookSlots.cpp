/*
 * Redirects pointer slots in tables and keeps a record of the table, index and prior value for
 * each one, in a vector guarded by one mutex. HookSlot writes through WriteCode only after room
 * for the record is reserved. UnhookSlot restores the newest record that matches the slot.
 * RestoreAll, which the destructor also runs, undoes the records from newest to oldest, so a slot
 * hooked twice ends with its first value.
 */
#include "crashreport/machinecode/EHookSlots.h"

#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/machinecode/EHookCode.h"

#include <windows.h>

#include <algorithm>

namespace crashreport {
namespace {

// Asks the loader which module holds the address without adding a reference; for memory that no
// module owns the call fails.
bool IsInLoadedModule(const void* address) {
    HMODULE module;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module) != 0;
}

}  // namespace

THookedMethodsList::~THookedMethodsList() {
    RestoreAll();
}

void* THookedMethodsList::HookSlot(void** table, int index, void* newValue) {
    std::lock_guard guard(lock_);
    void** slot = table + index;
    if (!IsValidBlockAddr(slot, sizeof *slot)) return nullptr;
    void* const current = *slot;
    // Hooking a slot again with the value it already holds writes nothing and adds no record; the
    // newest record's old value is given, so the caller does not get its own value back.
    if (current == newValue) {
        const auto record = std::find_if(records_.rbegin(), records_.rend(), [&](const Record& r) {
            return r.Table == table && r.Index == index;
        });
        return record == records_.rend() ? current : record->OldValue;
    }
    if (!IsInLoadedModule(slot)) return current;
    // Reserving first means push_back cannot throw after the slot is written, so every written
    // slot has its record.
    records_.reserve(records_.size() + 1);
    WriteCode(slot, &newValue, sizeof newValue);
    records_.push_back({table, current, index});
    return current;
}

bool THookedMethodsList::UnhookSlot(void** table, int index) {
    std::lock_guard guard(lock_);
    const auto record = std::find_if(records_.rbegin(), records_.rend(), [&](const Record& r) {
        return r.Table == table && r.Index == index;
    });
    if (record == records_.rend()) return false;
    WriteCode(table + index, &record->OldValue, sizeof record->OldValue);
    // std::next(record).base() is the forward iterator to the element the reverse iterator points
    // at.
    records_.erase(std::next(record).base());
    return true;
}

void THookedMethodsList::RestoreAll() {
    std::lock_guard guard(lock_);
    while (!records_.empty()) {
        const Record& record = records_.back();
        try {
            WriteCode(record.Table + record.Index, &record.OldValue, sizeof record.OldValue);
        } catch (const std::exception&) {
            // The slot's page could not be made writable again; the other
            // slots are restored all the same.
        }
        records_.pop_back();
    }
}

}  // namespace crashreport
