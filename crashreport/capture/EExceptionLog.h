#pragma once

#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/ECaptureSeams.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ESharedOptions.h"

#include <string>

// Start-up and shutdown of the exception manager, and the options of the
// module as the program sees them. The start-up makes the capture's runtime
// object (ECaptureRuntime.h), which owns the options in force, the module's
// own options and the threads list until the shutdown.
namespace crashreport {

// The options of this module: the capture in force applies the freeze
// watchdog's switches when the activation switches of its module's options
// change; the module's shared copy (ESharedOptions.h) of its options
// follows them as they change.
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
    void ApplyWatchdogSwitches() const;

    // The copy this object wrote last, kept open so that it lives on.
    TSharedMapping shared_;
    bool loadingShared_ = false;
};

// The unit's start-up and shutdown ("ExceptionLog.Init"/"ExceptionLog.Done"),
// counted: only the first start-up and the balancing shutdown run. The
// start-up installs the internal-error handler, the roads of every
// exception (C++ throws and terminate, processor faults, the application's
// exception handler, the kernel32 thread and raise entry points) and starts
// the freeze watchdog when the options ask for it; the internal errors go
// to the seams' handler, or else to the library's report. `seams` are what the
// capture calls out to (a test's fakes); only the first start-up takes them.
void InitializeExceptionLog(const TCaptureSeams& seams = {});
void FinalizeExceptionLog();

// The options of the calling module; throws std::logic_error (the
// assertion) when the library is not active in it.
TRavelinModuleOptionsEx& CurrentRavelinOptions();

}  // namespace crashreport
