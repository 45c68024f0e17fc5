/*
 * Keeps the shared facts of modules, one entry per handle, so that repeated module lists reuse
 * reads of the same image. Each lookup and store waits only briefly for the lock; if the lock is
 * not taken, a lookup returns nothing and a change is skipped. Find returns an entry only while
 * the module's current name, link time and image size still match it. CachedModuleFacts reads
 * facts anew, passing partial facts as known, when the cache has none or has only enumeration
 * facts and whole ones are asked for.
 */
#include "crashreport/callstack/EModuleFactsCache.h"

#include "framework/SlimLockHold.h"

#include <algorithm>
#include <utility>

namespace crashreport {
namespace {

// A holder of the lock is only ever inside a vector operation; past this
// the caller does without the cache.
constexpr DWORD kLockWaitMilliseconds = 20;

bool Describes(const TModuleFacts& facts, HMODULE module) {
    const std::optional<TModuleIdentity> current = CurrentModuleIdentity(module);
    return current && *current == facts.Identity;
}

}  // namespace

std::shared_ptr<const TModuleFacts> TModuleFactsCache::Find(HMODULE module, bool whole) {
    std::shared_ptr<const TModuleFacts> found;
    {
        const framework::TryExclusiveHold lock(lock_, kLockWaitMilliseconds);
        if (!lock) return nullptr;
        const auto item =
            std::find_if(items_.begin(), items_.end(), [&](const auto& facts) { return facts->Handle == module; });
        if (item != items_.end()) found = *item;
    }
    // Identity is checked outside the lock because it queries the system; a handle now used by
    // another image yields nothing.
    if (!found || (whole && !found->Whole) || !Describes(*found, module)) return nullptr;
    return found;
}

void TModuleFactsCache::Store(std::shared_ptr<const TModuleFacts> facts) {
    // Facts whose identity was read without headers have SizeOfImage 0 and are not kept.
    if (!facts || facts->Identity.SizeOfImage == 0) return;
    const framework::TryExclusiveHold lock(lock_, kLockWaitMilliseconds);
    if (!lock) return;
    const auto item =
        std::find_if(items_.begin(), items_.end(), [&](const auto& kept) { return kept->Handle == facts->Handle; });
    // A new handle is appended; an existing entry is replaced unless it is whole and the new facts
    // are only partial for the same image.
    if (item == items_.end()) {
        items_.push_back(std::move(facts));
    } else if (facts->Whole || !(*item)->Whole || (*item)->Identity != facts->Identity) {
        *item = std::move(facts);
    }
}

void TModuleFactsCache::DropUnloaded() {
    // Checked outside the lock: the check asks the system for each module.
    std::vector<std::shared_ptr<const TModuleFacts>> stale;
    {
        const framework::TryExclusiveHold lock(lock_, kLockWaitMilliseconds);
        if (!lock) return;
        stale = items_;
    }
    // What remains in stale are only entries whose module no longer matches their identity.
    std::erase_if(stale, [](const auto& facts) { return Describes(*facts, facts->Handle); });
    if (stale.empty()) return;
    const framework::TryExclusiveHold lock(lock_, kLockWaitMilliseconds);
    if (!lock) return;
    // Entries are compared by pointer, so one stored for the same handle in between is kept.
    std::erase_if(items_, [&](const auto& facts) { return std::find(stale.begin(), stale.end(), facts) != stale.end(); });
}

void TModuleFactsCache::Clear() {
    std::vector<std::shared_ptr<const TModuleFacts>> released;
    {
        const framework::TryExclusiveHold lock(lock_, kLockWaitMilliseconds);
        if (!lock) return;
        // The entries are released when released leaves scope, after the lock is let go, so no
        // destructor runs while the lock is held.
        released.swap(items_);
    }
}

std::shared_ptr<const TModuleFacts> CachedModuleFacts(HMODULE module, bool whole) {
    TModuleFactsCache& cache = ModuleFactsCache();
    // Any facts are asked for, so partial ones can seed a whole read and spare its repeated reads.
    std::shared_ptr<const TModuleFacts> facts = cache.Find(module, false);
    if (facts && (facts->Whole || !whole)) return facts;
    facts = ReadModuleFacts(module, whole, facts.get());
    cache.Store(facts);
    return facts;
}

TModuleFactsCache& ModuleFactsCache() {
    // Never destroyed: a module list may be used after the static objects
    // are gone (the leak report at process end).
    static TModuleFactsCache* const cache = new TModuleFactsCache;
    return *cache;
}

}  // namespace crashreport
