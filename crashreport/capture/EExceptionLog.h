#pragma once

#include "crashreport/callstack/EHandledBySEH.h"
#include "crashreport/capture/ECaptureSeams.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ESharedOptions.h"
#include "crashreport/manager/EThreadsList.h"

#include <cstdint>

// Start-up and shutdown of the exception manager. The start-up makes the
// capture's runtime object (ECaptureRuntime.h), which owns the options in
// force, the module's own options and the threads list until the shutdown.
namespace crashreport {

// The options of this module: starts and stops the freeze watchdog when the
// activation switches change, and keeps the module's shared copy
// (ESharedOptions.h) of its options as they change.
class TRavelinModuleOptionsEx : public TRavelinModuleOptions {
public:
    using TRavelinModuleOptions::TRavelinModuleOptions;
    void SetActivate(bool value) override;
    void SetFreezeActivate(bool value) override;
    // Into and from the shared copy of the module these options name;
    // nothing for options without a module handle (the working copy).
    void StoreShared() override;
    void LoadShared() override;

private:
    void ApplyWatchdogSwitches();

    // The copy this object wrote last, kept open so that it lives on.
    TSharedMapping shared_;
    bool loadingShared_ = false;
};

// The unit's start-up and shutdown ("ExceptionLog.Init"/"ExceptionLog.Done"),
// counted: only the first start-up and the balancing shutdown run. The
// start-up installs the internal-error handler, the roads of every
// exception (C++ throws and terminate, processor faults, the application's
// exception handler, the kernel32 thread and raise entry points) and starts
// the freeze watchdog when the options ask for it. `seams` are what the
// capture calls out to (a test's fakes); only the first start-up takes them.
void InitializeExceptionLog(const TCaptureSeams& seams = {});
void FinalizeExceptionLog();

// The working options of the exception being handled; nullptr while the
// library is not started.
TRavelinModuleOptionsEx* ActiveExceptionOptions();
// The options of the calling module; throws std::logic_error (the
// assertion) when the library is not active in it.
TRavelinModuleOptionsEx& CurrentRavelinOptions();
// CurrentRavelinOptions, or nullptr while the library is not started.
TRavelinModuleOptionsEx* ModuleOptions();
// The threads the program created; nullptr while the library is not started.
TRavelinThreadsList* RavelinThreadsList();

// Whether the program will catch an exception itself; nullptr while the
// library is not started.
TSEHAnalyzer* SEHAnalyzer();

// Only while the library is active; the options in force take `operation`
// as their TerminateOperation.
void SetForcedTermination(TTerminateOperation operation);
bool ForcedTermination();
// The operation the forced termination was set with.
TTerminateOperation ForcedTerminationOperation();

}  // namespace crashreport
