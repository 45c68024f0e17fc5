/*
 * Walks the structured-exception registration records from a chain head and counts the records
 * that would handle the query's exception. Each record's handler is classified by where its jump
 * leads or, failing that, by whether its code belongs to a program module. IsHandledBySEH picks
 * the head, then serves a repeated (class, address, head) triple from a ten-entry cache or calls
 * Walk. It then applies the query's flags and options to a copy of the result, and those
 * adjustments are never stored. SetRunTimeHandlers empties the cache, because stored verdicts were
 * classified against the old handler addresses; every use of the cache and of handlers_ holds
 * lock_.
 */
#include "crashreport/callstack/EHandledBySEH.h"

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/EOSInfo.h"
#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/machinecode/EPEImage.h"
#include "crashreport/manager/EObjectChecks.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace crashreport {
namespace {

constexpr uint32_t kChainEnd = 0xFFFFFFFF;
// One opcode byte and a 32-bit displacement: the jump's target is counted from the end of these 5
// bytes, and the block's code starts right after them.
constexpr uint32_t kJumpLength = 5;
// A chain is never this long; a longer one loops through damaged records.
constexpr uint32_t kMaxRecords = 4096;
// The largest class table read; the run time writes a handful of entries.
constexpr uint32_t kMaxTableEntries = 1024;

struct RegistrationRecord {
    uint32_t Next;
    uint32_t Handler;
};

// Addresses are 32-bit; this widens one through uintptr_t into a pointer.
const void* At(uint32_t address) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(address)); }

uint32_t ReadDword(uint32_t address) {
    uint32_t value;
    std::memcpy(&value, At(address), 4);
    return value;
}

// True when the two lie within 64 bytes of each other either way: a=0x1000, b=0x1040 gives 64 <
// 65, true; b=0x1041 gives 65, false.
bool IsNearAddress(uint32_t a, uint32_t b) { return (a > b ? a - b : b - a) < 65; }

// The class table of an except block with "on" clauses names the
// exception's class or one of its bases, or has an entry for any class.
bool TableAcceptsException(uint32_t table, const void* exceptionObject) {
    if (!IsValidBlockAddr(At(table), 4)) return false;
    const uint32_t count = ReadDword(table);
    // With count capped at 1024, count * 8 cannot overflow; each entry is a class reference and a
    // handler address, 8 bytes.
    if (count > kMaxTableEntries || !IsValidBlockAddr(At(table + 4), count * 8)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t classRef = ReadDword(table + 4 + i * 8);
        // A pair with no class catches any exception, so the table accepts at once.
        if (classRef == 0) return true;
        // A type_info is its vtable pointer and its name pointer.
        if (!IsValidBlockAddr(At(classRef), 8) || ImageText(At(ReadDword(classRef + 4))).empty()) continue;
        const auto* type = static_cast<const std::type_info*>(At(classRef));
        // Matched by class name rather than by type_info pointer, so a type_info of another module
        // still matches.
        if (ObjectInheritsFromName(exceptionObject, ClassName(*type))) return true;
    }
    return false;
}

bool IsExecutable(DWORD protection) {
    return (protection & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0 &&
           (protection & PAGE_GUARD) == 0;
}

// The Windows folder with a trailing backslash, in upper case.
const std::wstring& SystemFolder() {
    // Computed once on first use; a failed or truncated query leaves it empty, which IsProgramCode
    // treats as no system folder.
    static const std::wstring folder = [] {
        wchar_t path[MAX_PATH];
        const UINT length = GetSystemWindowsDirectoryW(path, MAX_PATH);
        std::wstring text(path, length > 0 && length < MAX_PATH ? length : 0);
        if (!text.empty() && text.back() != L'\\') text += L'\\';
        CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
        return text;
    }();
    return folder;
}

}  // namespace

bool IsProgramCode(uint32_t address) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(At(address), &region, sizeof region) != sizeof region || region.State != MEM_COMMIT ||
        !IsExecutable(region.Protect) || region.Type != MEM_IMAGE) {
        return false;
    }
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(region.AllocationBase), path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    CharUpperBuffW(path, length);
    const std::wstring& system = SystemFolder();
    // The prefix is compared in upper case, so a module anywhere under the Windows folder is the
    // system's; with no folder known, every image module counts.
    return system.empty() || std::wstring_view(path, length).substr(0, system.size()) != system;
}

void TSEHAnalyzer::SetRunTimeHandlers(const TSEHRunTimeHandlers& handlers) {
    std::lock_guard guard(lock_);
    handlers_ = handlers;
    cache_.clear();
}

TSEHHandlerKind TSEHAnalyzer::Classify(uint32_t handler) const {
    if (IsValidBlockAddr(At(handler), kJumpLength) && *static_cast<const uint8_t*>(At(handler)) == 0xE9) {
        const uint32_t destination = handler + kJumpLength + ReadDword(handler + 1);
        // A zero destination is skipped so that a run-time handler address left at 0 never
        // matches.
        if (destination != 0) {
            if (destination == handlers_.PlainExcept) return TSEHHandlerKind::PlainExcept;
            if (destination == handlers_.OnExcept) return TSEHHandlerKind::OnExcept;
            if (destination == handlers_.SafeCall) return TSEHHandlerKind::SafeCall;
        }
    }
    return IsProgramCode(handler) ? TSEHHandlerKind::ProgramFrame : TSEHHandlerKind::None;
}

TSEHVerdict TSEHAnalyzer::Walk(const TSEHQuery& query, const void* head) const {
    TSEHVerdict result;
    auto record = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(head));
    // Stops at the end marker, after kMaxRecords records when the chain loops, or at a record that
    // cannot be read.
    for (uint32_t visited = 0; record != kChainEnd && visited < kMaxRecords &&
                               IsValidBlockAddr(At(record), sizeof(RegistrationRecord));
         ++visited) {
        RegistrationRecord entry;
        std::memcpy(&entry, At(record), sizeof entry);
        // Advanced before any continue below, so skipped records still move the walk on.
        record = entry.Next;
        const TSEHHandlerKind kind = Classify(entry.Handler);
        if (kind == TSEHHandlerKind::None) continue;
        const uint32_t block = entry.Handler + kJumpLength;
        if (kind == TSEHHandlerKind::OnExcept) {
            // A table that rejects the class lets the exception pass on to the next record, which
            // is not counted.
            if (!TableAcceptsException(block, query.ExceptionObject)) continue;
        } else if (kind != TSEHHandlerKind::ProgramFrame && result.FrameCount == 0 &&
                   IsNearAddress(block, query.Address)) {
            result.Verdict = 2;
            break;
        }
        // Innermost counting frame: a SafeCall record followed by a PlainExcept record leaves
        // FirstKind SafeCall and FrameCount 2.
        if (result.FrameCount == 0) result.FirstKind = kind;
        result.Handled = true;
        ++result.FrameCount;
    }
    return result;
}

TSEHVerdict TSEHAnalyzer::IsHandledBySEH(const TSEHQuery& query) {
    const void* head = query.ChainHead ? query.ChainHead : GetExceptionChainHead();
    const std::type_info* type = ObjectTypeInfo(query.ExceptionObject);
    TSEHVerdict verdict;
    {
        std::lock_guard guard(lock_);
        const auto hit = std::find_if(cache_.begin(), cache_.end(), [&](const CacheEntry& e) {
            // The same class, raise address and chain give the same walk, so a repeat skips it.
            return e.Class == type && e.Address == query.Address && e.ChainHead == head;
        });
        if (hit != cache_.end()) {
            verdict = hit->Walked;
        } else {
            verdict = Walk(query, head);
            // When the cache is full, the oldest entry goes first.
            if (cache_.size() == kCacheSize) cache_.pop_front();
            cache_.push_back({type, query.Address, head, verdict});
        }
    }
    // These adjustments act on the copy, outside the lock, so cached walks stay free of per-query
    // flags. A lone frame counted while units start or end is dropped.
    if (verdict.FrameCount == 1 && query.UnitsStartingOrEnding) verdict.Handled = false;
    // Forcing overrides the lone-frame rule above but not the safecall option below.
    if (query.HostCarriesReporter || query.ForceHandled) verdict.Handled = true;
    if (verdict.FirstKind == TSEHHandlerKind::SafeCall &&
        HasOption(query.HandlingOptions, handling_options::kReportSafeCallAgain)) {
        verdict.Handled = false;
        verdict.Verdict = 1;
    }
    return verdict;
}

}  // namespace crashreport
