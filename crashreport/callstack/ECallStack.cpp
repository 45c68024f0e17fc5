/*
 * Turns a thread's stack bytes into call-stack entries. BuildCallStack walks the bytes a dword at
 * a time and keeps each value that CallSiteOf accepts as a return address. It hands the call's
 * start, and optionally the call's target, to StackCollector, which resolves the address, filters
 * it by kind, skip and count, and appends it. DropRepeats then marks doubled entries in the newly
 * added part of the list as NoModule.
 */
#include "crashreport/callstack/ECallStack.h"

#include "crashreport/machinecode/ECoreMemory.h"

#include <cstring>

namespace crashreport {
namespace {

// Bytes confirmed readable by one check; 400 bytes cover 100 dwords before the next check.
constexpr uint32_t kReadableRun = 400;

const uint8_t* At(uint32_t address) {
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
}

uint32_t Dword(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

bool InRange(uint8_t value, uint8_t low, uint8_t high) { return value >= low && value <= high; }

bool IsResolvedKind(TRavelinDebugKind kind) {
    return kind == TRavelinDebugKind::Procedure || kind == TRavelinDebugKind::Unit ||
           kind == TRavelinDebugKind::Line;
}

class StackCollector {
public:
    StackCollector(TRavelinModulesList& modules, TRavelinStackList& list, const TCallStackRequest& request)
        : modules_(modules), list_(list), request_(request) {}

    void Add(uint32_t address, uint8_t flag2) {
        // The entry cap is tested before the costly resolve. Skip and MaxCount count only entries
        // whose kind passes the mask: Skip 2 with MaxCount 3 keeps the third to fifth of them.
        if (list_.Count() >= kMaxStackEntries) return;
        TRavelinDebugInfo info;
        if (request_.ResolveNames) {
            GetAddressInfo(modules_, address, request_.ThreadID, info, request_.EntryFlag, flag2);
        } else {
            // With names off every entry is ModuleOnly, so KindsMask needs that bit or nothing is
            // listed.
            info.Kind = TRavelinDebugKind::ModuleOnly;
            info.ThreadID = request_.ThreadID;
            info.Flag1 = request_.EntryFlag;
            info.Flag2 = flag2;
            info.Address = address;
            info.Module = BareModule(address);
        }
        if ((request_.KindsMask & KindBit(info.Kind)) == 0) return;
        const int counted = counted_++;
        if (request_.Skip >= 0 && (counted < request_.Skip || counted - request_.Skip >= request_.MaxCount)) return;
        list_.Add(std::move(info));
    }

private:
    // A private record with only the module's handle and file name.
    std::shared_ptr<const TRavelinModuleInfo> BareModule(uint32_t address) {
        HMODULE module = ModuleOfAddress(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)));
        if (module == nullptr) return nullptr;
        auto bare = std::make_shared<TRavelinModuleInfo>();
        bare->Handle = module;
        if (auto known = modules_.GetModuleInfo(module)) bare->FileName = known->FileName;
        return bare;
    }

    TRavelinModulesList& modules_;
    TRavelinStackList& list_;
    const TCallStackRequest& request_;
    int counted_ = 0;
};

// Entries of one procedure found twice in a row (a call and its own
// return address, or a frame seen through two pointers) keep only the
// outer one resolved; but the raise entry stays (it opens the exception's
// group) and its scanned repeat goes instead.
void DropRepeats(TRavelinStackList& list, size_t first) {
    // Walks inward from the second-last entry, comparing each resolved entry by address with the
    // next resolved entry of its module, or the one after that. With A A A at 0, 1 and 2, the pass
    // at 1 marks entry 1; the pass at 0 skips the marked entry, matches 2 and marks 0, so only 2
    // is left.
    if (list.Count() < first + 2) return;
    auto nextOfModule = [&](size_t from, const TRavelinDebugInfo& entry) {
        for (size_t j = from; j < list.Count(); ++j) {
            const TRavelinDebugInfo& other = list.GetItem(j);
            if (IsResolvedKind(other.Kind) && other.Module == entry.Module) return j;
        }
        return list.Count();
    };
    for (size_t i = list.Count() - 1; i-- > first;) {
        TRavelinDebugInfo& entry = list.GetItem(i);
        if (!IsResolvedKind(entry.Kind)) continue;
        const size_t next = nextOfModule(i + 1, entry);
        if (next == list.Count()) continue;
        const size_t after = nextOfModule(next + 1, entry);
        size_t repeat = list.Count();
        if (list.GetItem(next).Address == entry.Address) {
            repeat = next;
        } else if (after < list.Count() && list.GetItem(after).Address == entry.Address) {
            repeat = after;
        }
        if (repeat == list.Count()) continue;
        (entry.Flag2 != 0 ? list.GetItem(repeat) : entry).Kind = TRavelinDebugKind::NoModule;
    }
}

}  // namespace

uint32_t CallStackKindsMask(const TRavelinModuleOptions& options) {
    const uint8_t flags = options.values().CallStackOptions;
    // Lines are always listed and module-only entries never are. Options 3 give 0x10 | 0x04 | 0x08
    // = 0x1C.
    uint32_t mask = KindBit(TRavelinDebugKind::Line);
    if (flags & 1) mask |= KindBit(TRavelinDebugKind::Procedure);
    if (flags & 2) mask |= KindBit(TRavelinDebugKind::Unit);
    return mask;
}

uint32_t CallSiteOf(uint32_t r, uint32_t& target) {
    target = 0;
    // Seven readable bytes before r cover the longest form tested, and an r below 7 would wrap.
    // The forms are tried in this order, and the first match wins.
    if (r < 7 || !IsValidBlockAddr(At(r - 7), 7)) return 0;
    const uint8_t* b = At(r);
    // A 5-byte direct call's destination is r plus its 32-bit displacement. The call counts only
    // when that destination is readable.
    if (b[-5] == 0xE8) {
        const uint32_t destination = r + Dword(b - 4);
        if (IsValidBlockAddr(At(destination), 1)) {
            target = destination;
            return r - 5;
        }
    }
    // The later forms are the non-direct calls 2, 3, 4, 6 and 7 bytes long. The 6-byte form with
    // an absolute operand also needs the 4 bytes that operand points at to be readable.
    if (b[-2] == 0xFF && (InRange(b[-1], 0xD0, 0xD7) || InRange(b[-1], 0x10, 0x13) || InRange(b[-1], 0x16, 0x17))) {
        return r - 2;
    }
    if (b[-3] == 0xFF && (InRange(b[-2], 0x50, 0x53) || InRange(b[-2], 0x55, 0x57) ||
                          (b[-2] == 0x14 && b[-1] == 0x24))) {
        return r - 3;
    }
    if (b[-4] == 0xFF && b[-3] == 0x54 && b[-2] == 0x24) return r - 4;
    if (b[-6] == 0xFF && (InRange(b[-5], 0x90, 0x93) || InRange(b[-5], 0x95, 0x97))) return r - 6;
    if (b[-6] == 0xFF && b[-5] == 0x15 && IsValidBlockAddr(At(Dword(b - 4)), 4)) return r - 6;
    if (b[-7] == 0xFF && b[-6] == 0x94 && b[-5] == 0x24) return r - 7;
    return 0;
}

void BuildCallStack(TRavelinModulesList& modules, TRavelinStackList& list, const TCallStackRequest& request) {
    const size_t first = list.Count();
    StackCollector collector(modules, list, request);
    // The raise address goes in first, with flag 2 set.
    if (request.RaiseAddress != 0) collector.Add(request.RaiseAddress, 1);

    const auto start = reinterpret_cast<uintptr_t>(request.StackStart);
    uintptr_t end = reinterpret_cast<uintptr_t>(request.StackEnd);
    if (end > start + kMaxStackScanBytes) end = start + kMaxStackScanBytes;
    int64_t readable = 0;
    for (uintptr_t p = start; p + 4 <= end; p += 4, readable -= 4) {
        // Once a run is used up, 400 bytes are tested, and failing that just this dword. An
        // unreadable dword is skipped and the test is repeated at the next one.
        if (readable <= 0) {
            if (IsValidBlockAddr(reinterpret_cast<const void*>(p), kReadableRun)) {
                readable = kReadableRun;
            } else if (IsValidBlockAddr(reinterpret_cast<const void*>(p), 4)) {
                readable = 4;
            } else {
                readable = 0;
                continue;
            }
        }
        uint32_t target = 0;
        const uint32_t site = CallSiteOf(Dword(reinterpret_cast<const uint8_t*>(p)), target);
        if (site == 0) continue;
        // A followed target is taken through its import thunk and goes in before its call site,
        // unless its first byte opens another direct call.
        if (request.FollowCallTargets && target != 0) {
            const auto resolved = reinterpret_cast<uintptr_t>(ResolveImportThunk(reinterpret_cast<void*>(target)));
            if (IsValidBlockAddr(reinterpret_cast<const void*>(resolved), 1) && *At(resolved) != 0xE8) {
                collector.Add(static_cast<uint32_t>(resolved), 0);
            }
        }
        collector.Add(site, 0);
    }
    // Only entries from `first` on are looked at, so what the list held before this call is left
    // untouched.
    DropRepeats(list, first);
}

}  // namespace crashreport
