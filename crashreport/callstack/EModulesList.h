#pragma once

#include "crashreport/callstack/EModuleInfo.h"

#include <windows.h>

#include <memory>
#include <vector>

namespace crashreport {

// The handles of every module of the process, through PSAPI bound by name.
std::vector<HMODULE> ProcessModules();

// The records of the process's modules, loaded on first request. Records
// are shared: a call-stack entry keeps its module's record alive, so a
// rebuild of the list never leaves an entry pointing at a freed record.
class TRavelinModulesList {
public:
    explicit TRavelinModulesList(TRavelinPasswordRequest password = {}) : password_(std::move(password)) {}

    size_t Count() const { return items_.size(); }
    std::shared_ptr<const TRavelinModuleInfo> GetItem(size_t index) const { return items_.at(index); }
    void Delete(size_t index) { items_.erase(items_.begin() + static_cast<ptrdiff_t>(index)); }
    void Clear() { items_.clear(); }

    // The record of `module`, loaded when missing, and reloaded whole when
    // it was recorded lightly during an enumeration; nullptr for 0 or a
    // handle that is no module.
    std::shared_ptr<const TRavelinModuleInfo> GetModuleInfo(HMODULE module);
    // The record of the module holding `address`; nullptr outside modules.
    std::shared_ptr<const TRavelinModuleInfo> GetModuleInfoByAddr(const void* address);

    // Drops the records of unloaded modules, records every loaded one (new
    // ones lightly: no debug data, no password request) and sorts the list
    // by module handle.
    void RefreshModulesList();

    bool Enumerating() const { return enumerating_; }

private:
    std::shared_ptr<const TRavelinModuleInfo> Load(HMODULE module);

    std::vector<std::shared_ptr<const TRavelinModuleInfo>> items_;
    TRavelinPasswordRequest password_;
    bool enumerating_ = false;
};

}  // namespace crashreport
