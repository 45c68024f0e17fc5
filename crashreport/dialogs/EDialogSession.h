#pragma once

#include "crashreport/callstack/ECallStack.h"
#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/dialogs/EDialogReport.h"
#include "crashreport/manager/EProcessesList.h"
#include "crashreport/manager/EThreadsList.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace crashreport {

// The crash-dialog values that the exception manager sets before the dialogs
// run and reads after them.
struct TCrashDialogValues {
    // The dialog to show; the dialogs leave None when they are closed for
    // good.
    TExceptionDialogType DialogType = TExceptionDialogType::None;
    // The same exception is already in the log.
    bool ReportAlreadyLogged = false;
    bool SendWanted = false;
    bool AttachScreenshot = false;
    bool CopyToClipboardChecked = false;
    // The detailed dialog is shown again after the message-style dialog
    // switched to it.
    bool ShowDetailsRequested = false;
    // The application is to be terminated or restarted after the report.
    bool ForcedTermination = false;
};

// The handlers' events that the dialogs fire; the manager runs them in the
// raising thread, where the dialogs already are.
struct TCrashDialogEvents {
    // The custom (help) button was pressed; returns true when a handler asks
    // to close the dialog.
    std::function<bool()> CustomButtonClick;
    // Action event 8 after the user chose to terminate or restart, with the
    // Execute flag as the user left it; returns the flag as the handlers left
    // it (false: the dialog is shown again).
    std::function<bool(bool execute)> ForcedTerminationAction;
};

// The diagnosis the detailed dialog's pages show besides the general part of
// the report. The lists belong to the manager and outlive the dialog; a
// missing list leaves its page empty.
struct TDetailedDialogData {
    std::string AssemblerText;
    std::string CPUText;
    const TRavelinStackList* CallStack = nullptr;
    // Also gives a call-stack row's module build time for source requests.
    TRavelinModulesList* Modules = nullptr;
    const TRavelinProcessesList* Processes = nullptr;
    // The program's threads, for the call-stack group headers.
    TRavelinThreadsList* Threads = nullptr;
    DWORD MainThreadID = 0;
    // The thread that raised the exception; 0 when unknown.
    DWORD ExceptionThreadID = 0;
};

// Everything one crash dialog shows and changes, handed in by the exception
// manager. Each dialog runs on the thread that calls it; only one crash
// dialog exists at a time.
struct TCrashDialogSession {
    TCrashDialogSession(TRavelinModuleOptions& options, TCrashDialogValues& values, TDialogReport& report)
        : Options(options), Values(values), Report(report) {}

    TRavelinModuleOptions& Options;
    TCrashDialogValues& Values;
    TDialogReport& Report;
    // The error message the dialogs show (the manager's dialog message).
    std::string DialogMessage;
    // Exceptions reported since start; the terminate/restart choice is
    // offered only beyond KillButtonThreshold.
    uint32_t ExceptionsCount = 0;
    // A console or web program shows no windows.
    bool IsGUIApplication = true;
    TCrashDialogEvents Events;
    TDetailedDialogData Details;
    // Where positions, column widths and the e-mail address are kept.
    std::string IniFile = kRavelinIniFile;

    // Work area of the monitor of the window that was in the foreground when
    // the dialog was requested.
    RECT DialogWorkArea{};
    // The dialog received WM_PAINT at least once (or an equivalent was shown).
    bool DialogPainted = false;

    // A report can be sent: a send method, not logged already, and sending
    // allowed by the dialog options.
    bool CanSendReport() const {
        const auto& v = Options.values();
        return SendingConfigured(v) && !Values.ReportAlreadyLogged &&
               HasOption(v.DialogOptions, dialog_options::kSendingAllowed);
    }
    // The terminate/restart choice is offered.
    bool OffersTermination() const {
        const auto& v = Options.values();
        return AsTerminateOperation(v.TerminateOperation) != TTerminateOperation::None &&
               ExceptionsCount > v.KillButtonThreshold;
    }
};

}  // namespace crashreport
