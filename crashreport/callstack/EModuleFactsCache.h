#pragma once

#include "crashreport/callstack/EModuleFacts.h"

#include <windows.h>

#include <memory>
#include <vector>

// The process's cache of module facts, shared by every modules list: what
// a module's record takes from its image and file is read once per loaded
// image, by whichever thread first needs it or by the reporter's gatherer
// ahead of any exception. Facts are handed out only for the image loaded at
// their address now (the same file name, link time and image size); another
// image there is read afresh.
//
// The lock is held only to find, add or drop an entry, never while facts
// are read, and every wait for it is bounded: a thread that cannot have it
// in time reads the facts itself and keeps them to itself. So a thread held
// while it owns the lock stops no one.
namespace crashreport {

class TModuleFactsCache {
public:
    TModuleFactsCache() = default;
    TModuleFactsCache(const TModuleFactsCache&) = delete;
    TModuleFactsCache& operator=(const TModuleFactsCache&) = delete;

    // The facts of `module` (whole ones when `whole`) when they describe the
    // image loaded there now; nullptr otherwise.
    std::shared_ptr<const TModuleFacts> Find(HMODULE module, bool whole);
    // Keeps `facts` in place of any of the same module, unless those are
    // whole facts of the same image and these are not. Facts whose image
    // identity is unknown are not kept.
    void Store(std::shared_ptr<const TModuleFacts> facts);
    // Drops the facts of images no longer loaded where they were.
    void DropUnloaded();
    void Clear();

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<std::shared_ptr<const TModuleFacts>> items_;
};

// The facts of `module` (whole ones when `whole`): the cache's when it
// holds them for the image loaded there now, else read, completing what an
// enumeration read when the cache holds that, and kept there. nullptr for
// what is no module.
std::shared_ptr<const TModuleFacts> CachedModuleFacts(HMODULE module, bool whole);

// The process's cache; it lives until the process ends (Clear lets its
// facts go earlier).
TModuleFactsCache& ModuleFactsCache();

}  // namespace crashreport
