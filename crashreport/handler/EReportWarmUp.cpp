#include "crashreport/handler/EReportWarmUp.h"

#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/manager/EFileVersionCache.h"
#include "crashreport/manager/EProcessesList.h"
#include "framework/Thread.h"

#include <windows.h>

#include <atomic>
#include <exception>

namespace crashreport {
namespace {

class TReportWarmUp final : public framework::TThread {
public:
    TReportWarmUp() { FreeOnTerminate = true; }

protected:
    void Execute() override {
        try {
            // Where a log that cannot be kept beside the program goes: the
            // check for a repeat looks there when the log is missing.
            GetDataFolder();
            ReadAheadProcessFileVersions();
        } catch (const std::exception&) {
            // Nothing is kept: a report reads the files itself.
        }
    }
};

// The reading takes a few tens of milliseconds; a program that ends sooner
// waits for it this long at most.
constexpr DWORD kEndWaitMilliseconds = 2000;

std::atomic<bool> started{false};
// A handle of our own: the thread object frees itself as it ends. Plain,
// so that it stays usable while the static objects are destroyed.
std::atomic<HANDLE> reading{nullptr};

}  // namespace

void StartReportWarmUp() {
    if (ThisModule() != GetModuleHandleW(nullptr) || started.exchange(true)) return;
    // Made as the reporter makes its own threads: the thread-creation hook
    // leaves it out of the program's threads.
    TThreadExceptionData* own = CurrentThreadExceptionData();
    if (own) own->CreatingOwnThread = 1;
    try {
        auto* thread = new TReportWarmUp;
        HANDLE copy = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), thread->Handle(), GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0)) {
            reading = copy;
        }
        thread->Start();
    } catch (const std::exception&) {
        // No reading ahead: a report reads the files itself.
    }
    if (own) own->CreatingOwnThread = 0;
}

void EndReportWarmUp() {
    if (const HANDLE thread = reading.exchange(nullptr)) {
        WaitForSingleObject(thread, kEndWaitMilliseconds);
        CloseHandle(thread);
    }
    ForgetFileVersionTexts();
}

}  // namespace crashreport
