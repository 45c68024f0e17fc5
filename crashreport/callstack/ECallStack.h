#pragma once

#include "crashreport/callstack/EAddressInfo.h"
#include "crashreport/core/ECoreOptions.h"

#include <cstdint>
#include <vector>

namespace crashreport {

// A call stack: resolved code addresses, innermost first.
class TRavelinStackList {
public:
    size_t Count() const { return items_.size(); }
    const TRavelinDebugInfo& GetItem(size_t index) const { return items_.at(index); }
    TRavelinDebugInfo& GetItem(size_t index) { return items_.at(index); }
    void Add(TRavelinDebugInfo info) { items_.push_back(std::move(info)); }
    void Delete(size_t index) { items_.erase(items_.begin() + static_cast<ptrdiff_t>(index)); }
    void Clear() { items_.clear(); }

private:
    std::vector<TRavelinDebugInfo> items_;
};

inline constexpr uint32_t kMaxStackScanBytes = 102400;
inline constexpr size_t kMaxStackEntries = 1025;

// The kinds a call stack lists: lines always, procedures when bit 0 of the
// call-stack options is set, units when bit 1 is.
uint32_t CallStackKindsMask(const TRavelinModuleOptions& options);
inline constexpr uint32_t KindBit(TRavelinDebugKind kind) { return 1u << static_cast<uint8_t>(kind); }

struct TCallStackRequest {
    uint32_t RaiseAddress = 0;        // listed first (flag 2 = 1) when not 0
    const void* StackStart = nullptr;  // the stack's bytes, or a copy of them
    const void* StackEnd = nullptr;
    uint32_t ThreadID = 0;
    uint8_t EntryFlag = 0;
    bool ResolveNames = true;
    bool FollowCallTargets = false;
    int Skip = -1;  // -1 keeps every entry; else the first Skip are dropped
    int MaxCount = 0x7FFFFFFF;
    uint32_t KindsMask = KindBit(TRavelinDebugKind::Line);
};

// The start of the call instruction that returns to `returnAddress`; 0 when
// the bytes before it are no call (or are unreadable). `target` gets a
// direct call's destination, else 0.
uint32_t CallSiteOf(uint32_t returnAddress, uint32_t& target);

// Scans the stack bytes for return addresses (dword by dword, at most
// kMaxStackScanBytes) and appends an entry for each, resolved unless names
// are off; then drops repeated entries of one procedure (kind 0).
void BuildCallStack(TRavelinModulesList& modules, TRavelinStackList& list, const TCallStackRequest& request);

}  // namespace crashreport
