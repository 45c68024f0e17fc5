/*
 * Process-wide capture switches and facts live here behind accessor functions. The active flag,
 * the handling switch and the watchdog thread id are atomics that are read and written without a
 * lock. The excluded-thread list is a vector behind an SRW lock, taken shared for lookups and
 * exclusive for changes. The main-thread facts are a plain struct, copied in whole and returned by
 * reference with no lock.
 */
#include "crashreport/capture/ECaptureState.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace crashreport {
namespace {

std::atomic<bool> ravelinActive{false};
std::atomic<bool> handlingSwitch{false};
std::atomic<DWORD> watchdogThreadID{0};
TMainThreadFacts mainThread;

SRWLOCK excludedLock = SRWLOCK_INIT;
// Holds only threads marked not handled; a thread absent from it counts as handled.
std::vector<DWORD> excludedThreads;

}  // namespace

bool IsRavelinActive() { return ravelinActive; }
void SetRavelinActive(bool active) { ravelinActive = active; }

bool IsHandlingSwitchOn() { return handlingSwitch; }
void SetHandlingSwitch(bool on) { handlingSwitch = on; }

bool IsThreadHandled(DWORD threadID) {
    AcquireSRWLockShared(&excludedLock);
    const bool excluded = std::find(excludedThreads.begin(), excludedThreads.end(), threadID) != excludedThreads.end();
    ReleaseSRWLockShared(&excludedLock);
    return !excluded;
}

void SetThreadHandled(DWORD threadID, bool handled) {
    AcquireSRWLockExclusive(&excludedLock);
    // Erasing first keeps each id in the list at most once, so marking a thread unhandled twice
    // still needs only one call to undo.
    std::erase(excludedThreads, threadID);
    if (!handled) excludedThreads.push_back(threadID);
    ReleaseSRWLockExclusive(&excludedLock);
}

const TMainThreadFacts& MainThreadFacts() { return mainThread; }
void SetMainThreadFacts(const TMainThreadFacts& facts) { mainThread = facts; }

DWORD FreezeWatchdogThreadID() { return watchdogThreadID; }
void SetFreezeWatchdogThreadID(DWORD threadID) { watchdogThreadID = threadID; }

}  // namespace crashreport
