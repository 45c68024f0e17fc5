#pragma once

#include "crashreport/capture/ECallStackSeam.h"
#include "crashreport/capture/EExceptionRecords.h"
#include "crashreport/core/ECoreUnits.h"

#include <windows.h>

#include <string>

// What the capture calls out to, handed in when it starts: the parts that
// other pieces of the reporter put in. The one way a test hands the capture
// its fakes.
namespace crashreport {

class TRavelinModuleOptions;

// Loads the module's stored settings into `options`; false when the module
// carries none (the library then stays inactive).
using TModuleOptionsLoader = bool (*)(TRavelinModuleOptions& options);

// Hands the file of an internal error to the user's mail program,
// addressed to `recipient`; false when no mail program took it.
using TInternalErrorMailer = bool (*)(const std::string& recipient, const std::string& subject,
                                      const std::string& fileName);

inline constexpr DWORD kDefaultHandlingTimeout = 5 * 60 * 1000;

struct TCaptureSeams {
    // Null: the settings stored in the program's RVDATA.
    TModuleOptionsLoader loadOptions = nullptr;
    // A null member: the default (CopyUsedStack, ResolvedCallStack).
    TCallStackServices callStack{};
    // The central handler; none: nothing is handled.
    TCentralHandler centralHandler = nullptr;
    // Whether a dialog of the reporter is on screen; the waiting main thread
    // then pumps its messages. None: never.
    bool (*dialogShown)() = nullptr;
    // The central handler's part of WaitForPendingReports; none: nothing.
    bool (*pendingReportsWait)(DWORD milliseconds) = nullptr;
    // Called with the module's options as the capture shuts down (the leak
    // checker keeps them for its report); none: nothing.
    void (*shuttingDown)(const TRavelinModuleOptions& options) = nullptr;
    // The internal error's way to the user's mail program; none: never.
    TInternalErrorMailer mailInternalError = nullptr;
    // What the handler reads ahead of any exception besides the modules'
    // facts, once, on the reporter's reading-ahead thread before the
    // modules; none: nothing. It may throw: what it did not read is read
    // at the fault.
    void (*readAhead)() = nullptr;
    // Receives the reporter's internal errors (ReportInternalError); none:
    // the library's report, offered to the developer.
    InternalErrorHandler internalError = nullptr;
    // How long a handling thread may work on one exception, the time it
    // waits for the person left out.
    DWORD handlingTimeout = kDefaultHandlingTimeout;
    // In a library: its exceptions are handled in the thread that raised
    // them rather than on a handling thread (a library whose host may hold
    // a lock, or the loader's, that a new thread would wait for).
    bool handleInRaisingThread = false;
};

}  // namespace crashreport
