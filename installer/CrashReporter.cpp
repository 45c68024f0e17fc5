/*
 * Starts the exception log and then installs the central handler; shutdown finalizes only the
 * exception log.
 */
#include "installer/CrashReporter.h"

#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/handler/ECentralHandler.h"

namespace installer {

void StartCrashReporter() {
    crashreport::InitializeExceptionLog();
    crashreport::InstallCentralHandler();
}

void StopCrashReporter() { crashreport::FinalizeExceptionLog(); }

}  // namespace installer
