/*
 * Copies thread stacks into TRavelinStackCopy records and turns them into call-stack entries
 * through BuildCallStack. A raising thread copies its own stack with
 * TRaisingStacks::CopyRaisingStack, which keeps one copy per thread under a mutex until Take hands
 * it out and removes it. Another thread's stack is copied while that thread is suspended, after
 * ThreadStackBase has found where its stack ends. CopyStack serves both paths and does not
 * allocate when the target vector already has enough capacity.
 */
#include "crashreport/callstack/EThreadStack.h"

#include "crashreport/core/EOSInfo.h"
#include "crashreport/core/EProcAddress.h"
#include "crashreport/machinecode/ECoreMemory.h"

#include <winternl.h>

#include <algorithm>

namespace crashreport {
namespace {

// Allocates nothing when `into` has room for kMaxStackScanBytes.
void CopyStack(std::vector<uint8_t>& into, uintptr_t from, uintptr_t base) {
    // Cleared first, so every early return below leaves an empty copy.
    into.clear();
    // Stacks grow down, so a pointer at or above the base means an empty range and nothing is
    // copied.
    if (base <= from) return;
    // Example: from 0x0012F000 with base 0x00130000 gives 0x1000 bytes, or kMaxStackScanBytes when
    // that is smaller.
    const uint32_t size = static_cast<uint32_t>(std::min<uintptr_t>(base - from, kMaxStackScanBytes));
    const std::span<const uint8_t> bytes = ReadableBytes(reinterpret_cast<const void*>(from), size);
    // Whatever span ReadableBytes returns is kept; with size within the reserved capacity, assign
    // reuses the buffer.
    into.assign(bytes.begin(), bytes.end());
}

}  // namespace

void TRavelinStackCopy::Build(TRavelinModulesList& modules, TRavelinStackList& list, TCallStackRequest request) const {
    // The request comes by value: only the raise address, thread and stack range are replaced, and
    // the caller's other fields, such as KindsMask, stay.
    request.RaiseAddress = Address;
    request.ThreadID = ThreadID;
    request.StackStart = Bytes.data();
    request.StackEnd = Bytes.data() + Bytes.size();
    BuildCallStack(modules, list, request);
}

void TRaisingStacks::CopyRaisingStack(uint32_t address, bool isReturnAddress, const void* stackPointer) {
    const auto base = reinterpret_cast<uintptr_t>(GetStackBase());
    auto start = reinterpret_cast<uintptr_t>(stackPointer);
    // A pointer below the stack's limit or above its base, 0 included, gives way to the current
    // stack pointer.
    if (start < reinterpret_cast<uintptr_t>(GetStackLimit()) || start > base) {
        start = reinterpret_cast<uintptr_t>(GetStackPointer());
    }
    TRavelinStackCopy copy;
    copy.ThreadID = GetCurrentThreadId();
    // Example: return address 0x00401005 is recorded as 0x00401000; an address of 0 stays 0.
    copy.Address = isReturnAddress && address != 0 ? address - 5 : address;
    CopyStack(copy.Bytes, start, base);
    // The copy is made outside the lock; only the store is serialised, and a later raise in the
    // same thread replaces the earlier copy.
    std::lock_guard guard(lock_);
    copies_[copy.ThreadID] = std::move(copy);
}

std::optional<TRavelinStackCopy> TRaisingStacks::Take(uint32_t threadID) {
    std::lock_guard guard(lock_);
    auto found = copies_.find(threadID);
    if (found == copies_.end()) return std::nullopt;
    TRavelinStackCopy copy = std::move(found->second);
    copies_.erase(found);
    return copy;
}

uintptr_t ThreadStackBase(HANDLE thread) {
    struct BasicInformation {
        LONG ExitStatus;
        const NT_TIB* TebBaseAddress;
        CLIENT_ID ClientId;
        ULONG_PTR AffinityMask;
        LONG Priority;
        LONG BasePriority;
    } information = {};
    auto* query = GetProc<decltype(::NtQueryInformationThread)>(GetModuleHandleW(L"ntdll.dll"),
                                                                 "NtQueryInformationThread");
    // Class 0 fills the BasicInformation layout above; the block it points to begins with an
    // NT_TIB, whose readability is tested before StackBase is read.
    if (query == nullptr ||
        query(thread, static_cast<THREADINFOCLASS>(0), &information, sizeof(information), nullptr) != 0 ||
        !IsValidBlockAddr(information.TebBaseAddress, sizeof(NT_TIB))) {
        return 0;
    }
    return reinterpret_cast<uintptr_t>(information.TebBaseAddress->StackBase);
}

bool CopyHeldThreadStack(HANDLE thread, uintptr_t stackBase, TRavelinStackCopy& copy) {
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(thread, &context)) return false;
    // Eip and Esp are the x86 context's instruction and stack pointers, present because
    // CONTEXT_CONTROL was requested.
    copy.Address = context.Eip;
    CopyStack(copy.Bytes, context.Esp, stackBase);
    return true;
}

std::optional<TRavelinStackCopy> CopyThreadStack(HANDLE thread, uint32_t threadID) {
    const uintptr_t base = ThreadStackBase(thread);
    if (base == 0) return std::nullopt;
    // Nothing is allocated while the thread is held: it may have been
    // stopped holding the heap's lock, which it would never give back.
    TRavelinStackCopy copy;
    copy.ThreadID = threadID;
    // Reserved before suspending, so CopyStack's assign inside CopyHeldThreadStack stays within
    // capacity.
    copy.Bytes.reserve(kMaxStackScanBytes);
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) return std::nullopt;
    const bool read = CopyHeldThreadStack(thread, base, copy);
    // Resumed whether or not the context was read, so a failed read never leaves the thread held.
    ResumeThread(thread);
    if (!read) return std::nullopt;
    return copy;
}

void AppendCreationStack(TRavelinModulesList& modules, const TRavelinThreadRecord& record, TRavelinStackList& list,
                         uint32_t kindsMask) {
    if (!record.CreationStack) return;
    TCallStackRequest request;
    request.StackStart = record.CreationStack->data();
    request.StackEnd = record.CreationStack->data() + record.CreationStack->size();
    request.ThreadID = record.ThreadID;
    // The entries carry the created thread's ID, not the resumer's, though the stack is the
    // resumer's.
    request.EntryFlag = 0;
    request.KindsMask = kindsMask;
    BuildCallStack(modules, list, request);
}

}  // namespace crashreport
