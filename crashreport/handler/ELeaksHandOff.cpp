/*
 * Connects the leak checker's callbacks to the central handler. InstallLeakHandOff registers them
 * and stores the capture seams they start from. A leak report runs as ReportBegin, then AddLeak
 * for each leak, then ReportEnd, with the pending report held in a global pointer between those
 * calls. ReportEnd either raises one EMemoryLeak through the dispatcher or writes plain text.
 * Block errors found inside operator delete are raised as exceptions at the freeing call site.
 * Options saved by KeepOptionsForLeakReport to a per-process temporary file let the report at
 * process end use them.
 */
#include "crashreport/handler/ELeaksHandOff.h"

#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EExceptionEntry.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/core/EConsts.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/EOSInfo.h"
#include "crashreport/leaks/ELeaks.h"
#include "crashreport/leaks/ELeaksText.h"
#include "crashreport/log/EReportFiles.h"
#include "framework/CodePage.h"

#include <memory>
#include <optional>
#include <vector>

namespace crashreport {
namespace {

// The report in progress between its begin and end callbacks; made when it
// begins (checking is off by then, so nothing of it is listed).
struct TPendingLeaks {
    // Filled by ResolveLeak as it looks up the modules of each leak's stack.
    TRavelinModulesList modules;
    // Each leak is its own stack list, and its first entry carries the leak's size and count.
    std::vector<TRavelinStackList> leaks;
};
// Owned here: ReportBegin creates it and ReportEnd frees it. While it is null, AddLeak ignores its
// calls.
TPendingLeaks* pending = nullptr;
// What the capture is started with for a report.
TCaptureSeams reportSeams;

// The name depends on the process ID and this module, so one process's kept options are never read
// by another process.
std::string KeptOptionsFileName() { return GetTempBinFileName(GetTempDir(), GetCurrentProcessId(), ThisModule()); }

// A file that cannot be loaded returns false instead of throwing.
bool LoadKeptOptions(TRavelinModuleOptions& options) {
    try {
        options.LoadFromFile(KeptOptionsFileName());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void DeleteKeptOptions() {
    // No file: the capture was not running when the program ended.
    DeleteFileW(framework::Cp936ToWide(KeptOptionsFileName()).c_str());
}

// When there are no module options, the leak texts fall back to their defaults.
std::string OptionsText(TRavelinText text) {
    const TRavelinModuleOptionsEx* options = ModuleOptions();
    return options ? options->GetExpandedText(text) : DefaultLeakText(text);
}

void ReportBegin() {
    // A report that was begun and never ended is dropped here.
    delete pending;
    pending = new TPendingLeaks;
    // Counted: a reporter still running stays as it is.
    TCaptureSeams seams = reportSeams;
    // Options are only loaded from the kept file when it exists; otherwise the seams stay as
    // installed.
    if (GetFileAttributesW(framework::Cp936ToWide(KeptOptionsFileName()).c_str()) != INVALID_FILE_ATTRIBUTES) {
        seams.loadOptions = LoadKeptOptions;
    }
    InitializeExceptionLog(seams);
}

void AddLeak(const char* className, const char* allocator, uint32_t size, uint32_t count,
             std::span<const uint32_t, kBlockStackDepth> callStack) {
    // A leak that arrives outside a begin/end pair is ignored.
    if (!pending) return;
    if (std::optional<TRavelinStackList> leak =
            ResolveLeak(pending->modules, className, allocator, size, count, callStack)) {
        pending->leaks.push_back(std::move(*leak));
    }
}

// The caller must pass at least one leak, each with at least one entry whose Leak is set, because
// the totals and the address read the first entries.
void RaiseMemoryLeak(const std::vector<TRavelinStackList>& leaks) {
    uint32_t totalSize = 0, totalCount = 0;
    TRavelinStackList entries;
    for (const TRavelinStackList& leak : leaks) {
        totalSize += leak.GetItem(0).Leak->Size;
        totalCount += leak.GetItem(0).Leak->Count;
        for (size_t i = 0; i < leak.Count(); ++i) entries.Add(leak.GetItem(i));
    }
    const uint32_t firstAddress = entries.GetItem(0).Address;
    const auto exception =
        std::make_shared<const EMemoryLeak>(LeakTotalsText(totalSize, totalCount, OptionsText), std::move(entries));
    TDispatchRequest request;
    request.Exception = {exception.get(), &typeid(EMemoryLeak)};
    // The shared pointer keeps the exception alive for as long as the request refers to it through
    // a raw pointer.
    request.ExceptionOwner = exception;
    request.ExceptAddress = reinterpret_cast<const void*>(static_cast<uintptr_t>(firstAddress));
    request.Module = ThisModule();
    DispatchException(request);
}

void ReportEnd() {
    // The unique_ptr frees the report on every path, including when the dispatch throws.
    const std::unique_ptr<TPendingLeaks> report(pending);
    pending = nullptr;
    // A report without leaks raises nothing, but the log is still finalised below.
    if (report && !report->leaks.empty()) {
        // When Ravelin is not active, the leaks are written as plain text instead of going through
        // the handler.
        if (IsRavelinActive()) RaiseMemoryLeak(report->leaks);
        else WriteLeakText(FormatLeakReport(report->leaks));
    }
    FinalizeExceptionLog();
}

// Runs inside operator delete: nothing may leave it. Reported as raised
// where the block was freed: the call of operator delete, whose frame is
// `freeingFrame`.
template <typename Exception>
void ReportBlockError(TRavelinText text, void* block, const void* freeingFrame) noexcept {
    // Any of the three missing (Ravelin inactive, no thread data, no frame) hands the error to the
    // checker's own Report routine for its kind.
    TThreadExceptionData* data = CurrentThreadExceptionData();
    if (!IsRavelinActive() || !data || !freeingFrame) {
        if (text == txMemoryOverrunLeak) ReportMemoryOverrun(block, freeingFrame);
        else if (text == txMultiFreeLeak) ReportMultiFree(block, freeingFrame);
        else ReportMismatchedFree(block, freeingFrame);
        return;
    }
    try {
        const auto exception = std::make_shared<const Exception>(OptionsText(text).c_str());
        const auto* frame = static_cast<const uintptr_t*>(freeingFrame);
        // The frame is read as the x86 frame layout: frame[0] is the saved frame pointer and
        // frame[1] the return address, so the site is the call of operator delete and frame + 2
        // the caller's stack pointer.
        const void* site = CallSiteOf(reinterpret_cast<const void*>(frame[1]));
        RecordRaise(*data, 0, site, reinterpret_cast<uintptr_t>(frame + 2), frame[0]);
        TDispatchRequest request;
        request.Exception = {exception.get(), &typeid(Exception)};
        request.ExceptionOwner = exception;
        request.ExceptAddress = site;
        request.Module = ThisModule();
        // The request goes through ExceptionEntry, as for a raised exception, not straight to
        // DispatchException.
        ExceptionEntry(request);
    } catch (...) {
        // Out of memory for the report: the error goes unreported, the program goes on.
    }
}

void ReportOverrun(void* block, const void* freeingFrame) {
    ReportBlockError<EMemoryOverrun>(txMemoryOverrunLeak, block, freeingFrame);
}
void ReportMultiFreeBlock(void* block, const void* freeingFrame) {
    ReportBlockError<EMultiFree>(txMultiFreeLeak, block, freeingFrame);
}
void ReportMismatchedFreeBlock(void* block, const void* freeingFrame) {
    ReportBlockError<EMismatchedFree>(txMismatchedFreeLeak, block, freeingFrame);
}

}  // namespace

// The seams are stored first, because ReportBegin copies them when a report starts.
void InstallLeakHandOff(const TCaptureSeams& seams) {
    reportSeams = seams;
    SetLeakCallbacks({ReportOverrun, ReportMultiFreeBlock, ReportMismatchedFreeBlock, DeleteKeptOptions, ReportBegin,
                      AddLeak, ReportEnd});
}

void KeepOptionsForLeakReport(const TRavelinModuleOptions& options) {
    // Nothing is saved while leak checking is off, so ReportBegin then finds no file and uses the
    // installed seams.
    if (!LeakCheckingActive()) return;
    try {
        options.SaveToFile(KeptOptionsFileName());
    } catch (const std::exception&) {
        // The report then starts with the options the module carries.
    }
}

}  // namespace crashreport
