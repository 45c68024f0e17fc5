#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace crashreport {

// Suspends every other thread of the process for the life of the object
// (those that exist when it is made), so that code can be rewritten without
// a thread running it meanwhile. Nothing may allocate from a heap while the
// threads are held: one of them may hold the heap's lock.
class TOtherThreadsHeld {
public:
    TOtherThreadsHeld();
    TOtherThreadsHeld(const TOtherThreadsHeld&) = delete;
    TOtherThreadsHeld& operator=(const TOtherThreadsHeld&) = delete;
    ~TOtherThreadsHeld() { Release(); }

    // Whether a held thread's next instruction lies in [first, end).
    bool AnyInstructionPointerIn(uintptr_t first, uintptr_t end) const;
    // Resumes the held threads now.
    void Release();

private:
    std::vector<HANDLE> threads_;
};

}  // namespace crashreport
