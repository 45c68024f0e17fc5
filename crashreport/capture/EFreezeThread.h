#pragma once

#include "crashreport/capture/EExternalExceptions.h"

// The freeze watchdog: a thread that pings the program's main window and,
// after FreezeTimeout seconds of continuous silence, reports an
// EFrozenApplication with the main thread's registers and stack, as if the
// main thread had raised it. The main thread is held only while its
// registers and stack are copied: held through the report, it could keep
// the heap's lock from the report's allocations for ever.
namespace crashreport {

class EFrozenApplication : public EFixedMessageError {
public:
    using EFixedMessageError::EFixedMessageError;
};

// Both do nothing when there is nothing to do; Stop waits for the thread
// (its every wait is short).
void StartFreezeWatchdog();
void StopFreezeWatchdog();
bool IsFreezeWatchdogRunning();

}  // namespace crashreport
