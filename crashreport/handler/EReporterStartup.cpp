#include "crashreport/handler/EReporterStartup.h"

#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/core/EProcAddress.h"
#include "crashreport/handler/ECentralHandler.h"

#include <windows.h>

namespace crashreport {
namespace {

// True once the process has begun to end (ExitProcess detaches the
// libraries). Without the system's answer, as while the process lives.
bool ProcessIsEnding() {
    using ShutdownInProgress = BOOLEAN NTAPI();
    static ShutdownInProgress* const inProgress =
        GetProc<ShutdownInProgress>(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress");
    return inProgress && inProgress();
}

}  // namespace

TReporterLifetime::TReporterLifetime(bool handleInRaisingThread) {
    TCaptureSeams seams;
    seams.handleInRaisingThread = handleInRaisingThread;
    InitializeExceptionLog(seams);
    InstallCentralHandler();
}

TReporterLifetime::~TReporterLifetime() {
    if (!ProcessIsEnding()) FinalizeExceptionLog();
}

}  // namespace crashreport
