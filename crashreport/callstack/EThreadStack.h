#pragma once

#include "crashreport/callstack/ECallStack.h"
#include "crashreport/manager/EThreadsList.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace crashreport {

// A copy of a thread's stack from a stack pointer up to the stack's base
// (at most kMaxStackScanBytes), taken where the thread stood.
struct TRavelinStackCopy {
    uint32_t ThreadID = 0;
    uint32_t Address = 0;  // where the thread was (the raise address)
    std::vector<uint8_t> Bytes;

    // The copy scanned for return addresses, Address first when not 0.
    void Build(TRavelinModulesList& modules, TRavelinStackList& list, TCallStackRequest request) const;
};

// Copies of the raising threads' stacks, one per thread, so a second thread
// raising meanwhile never overwrites the first thread's copy. Thread-safe.
class TRaisingStacks {
public:
    // Copies the calling thread's stack from `stackPointer` (the current
    // stack pointer when it is 0 or outside the stack) and records Address
    // (minus 5, the length of a call, when it is a return address).
    void CopyRaisingStack(uint32_t address, bool isReturnAddress, const void* stackPointer = nullptr);
    // The copy of `threadID`, removed from the store; nullopt when none.
    std::optional<TRavelinStackCopy> Take(uint32_t threadID);

private:
    std::mutex lock_;
    std::map<uint32_t, TRavelinStackCopy> copies_;
};

// The stack of another thread of this process, copied while it is
// suspended (Address = its instruction pointer); nullopt when it cannot be
// suspended or read.
std::optional<TRavelinStackCopy> CopyThreadStack(HANDLE thread, uint32_t threadID);

// The stack base of another thread of this process (its thread information
// block's); 0 when it cannot be read.
uintptr_t ThreadStackBase(HANDLE thread);

// Fills `copy` (Address and Bytes) from a thread the caller holds suspended
// whose stack ends at `stackBase`; false when its context cannot be read.
// Allocates nothing when copy.Bytes has room for kMaxStackScanBytes: a held
// thread may own the heap's lock.
bool CopyHeldThreadStack(HANDLE thread, uintptr_t stackBase, TRavelinStackCopy& copy);

// Appends the creation call stack of `record`'s thread: the calls found in
// the stack its resumer had when it let the thread run, as entries of that
// thread with entry flag 0 (a report captions them "Calling Thread"). Nothing
// when the thread was never resumed through the ResumeThread replacement.
void AppendCreationStack(TRavelinModulesList& modules, const TRavelinThreadRecord& record, TRavelinStackList& list,
                         uint32_t kindsMask);

}  // namespace crashreport
