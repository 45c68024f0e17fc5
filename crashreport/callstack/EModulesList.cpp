/*
 * Keeps the process's module records for crash reports. ProcessModules lists handles through
 * EnumProcessModules, bound by name from psapi.dll at run time. GetModuleInfo finds a record by
 * handle or loads one through LoadModuleInfo, and RefreshModulesList rebuilds the list from the
 * enumeration. The enumerating_ flag is set only for the span of a refresh: while it is set, new
 * records are light and light ones are left as they are; outside a refresh, a light record met
 * again is swapped for a whole one. Records are shared pointers, so dropping one from the list
 * leaves every other holder's copy valid.
 */
#include "crashreport/callstack/EModulesList.h"

#include "crashreport/core/EProcAddress.h"
#include "framework/UniqueHandle.h"

#include <psapi.h>

#include <algorithm>

namespace crashreport {
namespace {

// A record is stale when its handle, taken as an address, no longer resolves to a module based at
// that same handle.
bool StillLoaded(const TRavelinModuleInfo& info) { return ModuleOfAddress(info.Handle) == info.Handle; }

}  // namespace

std::vector<HMODULE> ProcessModules() {
    framework::UniqueModule psapi(LoadLibraryW(L"psapi.dll"));
    // When psapi.dll cannot be loaded, the list is empty.
    if (!psapi) return {};
    std::vector<HMODULE> modules;
    auto* enumerate = GetProc<decltype(::EnumProcessModules)>(psapi.get(), "EnumProcessModules");
    if (enumerate != nullptr) {
        DWORD needed = 0;
        HANDLE process = GetCurrentProcess();
        // Modules may load between the two calls; a third try takes the
        // list as it stands.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The first pass makes room for one handle, because needed is still 0; each later pass
            // uses the byte count the previous call reported. For example, needed = 400 on a
            // 64-bit process gives 50 handles.
            modules.resize(std::max<DWORD>(needed, sizeof(HMODULE)) / sizeof(HMODULE));
            const DWORD size = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
            // A failed call gives an empty list rather than a partial one.
            if (!enumerate(process, modules.data(), size, &needed)) {
                modules.clear();
                break;
            }
            // When the list fits, the vector is trimmed to the handles actually written; when it
            // grew in the meantime, the loop sizes up and tries again.
            if (needed <= size) {
                modules.resize(needed / sizeof(HMODULE));
                break;
            }
        }
    }
    return modules;
}

std::shared_ptr<const TRavelinModuleInfo> TRavelinModulesList::Load(HMODULE module) {
    // During an enumeration the load is light. A nullptr is not kept, so a later request tries the
    // load again.
    std::shared_ptr<const TRavelinModuleInfo> info = LoadModuleInfo(module, enumerating_, password_);
    if (info) items_.push_back(info);
    return info;
}

std::shared_ptr<const TRavelinModuleInfo> TRavelinModulesList::GetModuleInfo(HMODULE module) {
    if (module == nullptr) return nullptr;
    auto found = std::find_if(items_.begin(), items_.end(), [&](const auto& info) { return info->Handle == module; });
    if (found == items_.end()) return Load(module);
    // Light loads leave Kind at its NotLoaded default, which marks a light record. Outside an
    // enumeration that record is replaced by a whole load. If the whole load fails, the light
    // record is already gone and nullptr is returned.
    if ((*found)->Kind == TRavelinModuleKind::NotLoaded && !enumerating_) {
        items_.erase(found);
        return Load(module);
    }
    return *found;
}

std::shared_ptr<const TRavelinModuleInfo> TRavelinModulesList::GetModuleInfoByAddr(const void* address) {
    return GetModuleInfo(ModuleOfAddress(address));
}

void TRavelinModulesList::RefreshModulesList() {
    // Stale records go first, so a handle value that is reused is loaded afresh below instead of
    // matching the old record.
    std::erase_if(items_, [](const auto& info) { return !StillLoaded(*info); });
    enumerating_ = true;
    // The guard clears enumerating_ on every exit, including an exception thrown by a load.
    struct EndEnumeration {
        bool& flag;
        ~EndEnumeration() { flag = false; }
    } end{enumerating_};
    for (HMODULE module : ProcessModules()) {
        // A module whose headers could not be read in passing gets a second try.
        if (!GetModuleInfo(module)) Load(module);
    }
    // Loads append, so the list is sorted by handle value, which is the base address, only once
    // all loads are done.
    std::sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
        return reinterpret_cast<uintptr_t>(a->Handle) < reinterpret_cast<uintptr_t>(b->Handle);
    });
}

}  // namespace crashreport
