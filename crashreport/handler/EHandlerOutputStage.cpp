/*
 * Shows the report once the exception is known to be reported. NotifyAndPicture restores the main
 * window, fires the exception event and takes the screenshot before any dialog appears. ShowReport
 * then gathers custom data, counts the report, reads the dialog message, fires action 0, shows the
 * output, fires action 1, runs the request dialog and saves the screenshot. Each dialog runs in
 * the raising thread through RunCrashDialog, which copies the context's choices into
 * TCrashDialogValues and copies the user's changes back. Output failures become the last error
 * through effects instead of stopping the report.
 */
#include "crashreport/handler/EHandlerOutputStage.h"

#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/core/EExceptionText.h"
#include "crashreport/core/ETextHelpers.h"
#include "crashreport/dialogs/EExceptionDialog.h"
#include "crashreport/handler/EHandlerEvents.h"
#include "crashreport/handler/EHandlerFacts.h"
#include "crashreport/handler/EHandlerState.h"
#include "crashreport/handler/EHandlerWebPage.h"
#include "crashreport/manager/EWindowHelpers.h"
#include "framework/CodePage.h"

#include <cstdio>
#include <stdexcept>

namespace crashreport {
namespace {

// A picture or a dialog is on its way: a program that answers a web
// request or writes to a console shows neither.
bool ScreenshotOrDialogExpected(const THandlerContext& context) {
    const TCallerKind caller = context.Request.CallerKind;
    // Windows are shown only for an application caller, or for a hooks caller whose output mode is
    // a dialog; web and console callers never get them.
    const bool windowsShown = caller == TCallerKind::Application ||
                              (caller == TCallerKind::Hooks && context.Snapshot.OutputMode == TOutputMode::Dialog);
    const TRavelinOptionValues& values = context.Values();
    // Either bit is enough: a send dialog or an attached picture each need a window on screen.
    const uint16_t windowOrPicture = send_options::kShowSendDialog | send_options::kAttachScreenshot;
    return windowsShown && (AsExceptionDialogType(values.ExceptionDialogType) != TExceptionDialogType::None ||
                            (context.SendPlanned() && HasOption(values.SendOptions, windowOrPicture)));
}

void TakeScreenshot(THandlerContext& context) {
    const uint16_t sendOptions = context.Values().SendOptions;
    // The picture is taken only when a window is expected and the options attach one.
    if (!ScreenshotOrDialogExpected(context) || !HasOption(sendOptions, send_options::kAttachScreenshot)) return;
    const bool foregroundOnly = HasOption(sendOptions, send_options::kScreenshotOfForeground);
    // GA_ROOT takes the focused window's top-level window; foregroundOnly limits the picture to
    // the foreground.
    context.Screenshot = TScreenshot::Take(foregroundOnly, GetAncestor(context.Request.Params.FocusWindow, GA_ROOT));
}

// The picture goes with the report when it is sent and the user left it
// attached; it is released in every case.
void SaveScreenshot(THandlerContext& context) {
    // Moving the picture into a local releases it when the function returns, whichever path it
    // takes.
    const std::unique_ptr<TScreenshot> screenshot = std::move(context.Screenshot);
    // The picture is saved only when a send is planned and attachment is still ticked, which the
    // user may have cleared in the dialog.
    if (!screenshot || !context.SendPlanned() || !context.AttachScreenshot) return;
    const std::string fileName = HandlerScreenshotFileName(context.Options);
    try {
        screenshot->Save(fileName);
        // The flag is set only after Save returns, so a failed save leaves it false.
        context.ScreenshotSaved = true;
    } catch (const std::exception& error) {
        // The report goes without its picture: the log and the send matter
        // more than the screenshot.
        OutputDebugStringW(
            framework::Cp936ToWide("Cannot save the screenshot " + fileName + ": " + ExceptionTextCp936(error)).c_str());
    }
}

void SetSendValues(THandlerContext& context) {
    // This is read after action 0, because its handlers may have changed the options in force.
    context.SendWanted = context.SendingConfigured();
    context.AttachScreenshot = HasOption(context.Values().SendOptions, send_options::kAttachScreenshot);
}

// What the detailed dialog's pages show besides the report text.
TDetailedDialogData DialogDetails(THandlerContext& context) {
    TDetailedDialogData details;
    details.AssemblerText = context.AssemblerText;
    details.CPUText = context.CPUText;
    details.CallStack = &context.CallStack;
    details.Modules = &context.Modules;
    // The processes page gets the list only when one was taken.
    if (context.ProcessesListed) details.Processes = &context.Processes;
    details.Threads = RavelinThreadsList();
    details.MainThreadID = context.Snapshot.MainThreadID;
    details.ExceptionThreadID = context.Snapshot.RaisingThreadID;
    return details;
}

// Runs `dialog` in the raising thread over the handler's values, and takes
// back what the user changed.
void RunCrashDialog(THandlerContext& context, THandlerEffects& effects,
                    const std::function<void(TCrashDialogSession&)>& dialog) {
    // The dialog works on a copy of these values; after it closes they are copied back, so a
    // dialog that sets DialogType to None ends ShowOutput's loop.
    TCrashDialogValues values;
    values.DialogType = context.DialogType;
    values.ReportAlreadyLogged = context.ReportAlreadyLogged;
    values.SendWanted = context.SendWanted;
    values.AttachScreenshot = context.AttachScreenshot;
    values.CopyToClipboardChecked = context.CopyToClipboardChecked;
    values.ShowDetailsRequested = context.ShowDetailsRequested;
    values.ForcedTermination = context.Termination.Forced;
    TCrashDialogSession session(context.Options, values, context.Report);
    session.DialogMessage = context.DialogMessage;
    session.ExceptionsCount = context.ExceptionsCount;
    session.IsGUIApplication = context.Snapshot.OutputMode == TOutputMode::Dialog;
    session.Events = DialogEventsOf(context, effects);
    session.Details = DialogDetails(context);
    // The handler waits while the dialog runs in the raising thread.
    SyncWithRaisingThread([&] { dialog(session); });
    context.DialogType = values.DialogType;
    context.SendWanted = values.SendWanted;
    context.AttachScreenshot = values.AttachScreenshot;
    context.CopyToClipboardChecked = values.CopyToClipboardChecked;
    // A termination the user chose now takes the options' operation; one that was already forced
    // keeps its own.
    if (values.ForcedTermination && !context.Termination.Forced) {
        context.Termination = {true, AsTerminateOperation(context.Values().TerminateOperation)};
    }
}

void ShowDialog(THandlerContext& context, THandlerEffects& effects, bool repeat) {
    // Shown again after the message-style dialog asked for the detailed one:
    // with its details open.
    context.ShowDetailsRequested = repeat;
    // An injected dialog service replaces the built-in dialog, and its outcome is not checked.
    if (context.Services.showDialog) {
        RunCrashDialog(context, effects,
                       [&](TCrashDialogSession& session) { context.Services.showDialog(session, repeat); });
        return;
    }
    bool shown = false;
    RunCrashDialog(context, effects,
                   [&](TCrashDialogSession& session) { shown = ShowExceptionDialog(session, !repeat); });
    // The runtime_error is caught in ShowOutput and becomes eeShowError.
    if (!shown) throw std::runtime_error(kCannotShowDialog);
}

// The report shown as the output mode says; false when it could not be
// (the last error then says why).
bool ShowOutput(THandlerContext& context, THandlerEffects& effects) {
    const TOutputMode mode = context.Snapshot.OutputMode;
    try {
        if (mode == TOutputMode::Console) {
            // Console output is the dialog's error message followed by the whole report text.
            const std::string text =
                context.Options.GetExpandedText(txDialogErrorMessage) + "\r\n\r\n" + context.Report.ReportText + "\r\n";
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
            return true;
        }
        if (mode == TOutputMode::WebPage) {
            return WriteHandlerWebPage(context, effects, context.DialogIntro, context.Report.ReportText);
        }
        bool repeat = false;
        // Each pass after the first has repeat set, so a dialog shown again opens with its
        // details.
        while (context.DialogType != TExceptionDialogType::None) {
            ShowDialog(context, effects, repeat);
            repeat = true;
        }
        return true;
    } catch (const std::exception& error) {
        // Any mode other than the console, the web page included, is labelled "GUI" in the error
        // text.
        effects.SetLastError(TRavelinErrorCode::eeShowError, std::string(mode == TOutputMode::Console ? "Console" : "GUI") +
                                                                 ": " + ExceptionTextCp936(error));
        return false;
    }
}

}  // namespace

bool NotifyAndPicture(THandlerContext& context, THandlerEffects& effects) {
    // The main window is restored in the raising thread before the event and the picture, and only
    // when a window is expected.
    if (ScreenshotOrDialogExpected(context)) SyncWithRaisingThread(RestoreMainWindow);
    context.Step = THandlerStep::ExceptionNotify;
    NotifyException(context, effects);
    TakeScreenshot(context);
    // A handler that cleared ContinueFlag ends the report, and the exception counts as handled.
    if (context.ContinueFlag != 0) return true;
    context.Handled = true;
    return false;
}

void ShowReport(THandlerContext& context, THandlerEffects& effects) {
    const TRavelinOptionValues& values = context.Values();
    RequestCustomData(context, effects);
    // Custom data becomes report section 7 only when it is not empty and its report field is
    // switched on.
    if (!context.CustomData.empty() && ReportFieldOn(values.ReportFields, kCustomDataField)) {
        AddCustomDataToReport(context.Report, 7, context.Options.GetExpandedText(txCustomInfoHeader),
                              context.CustomData);
    }
    context.Step = THandlerStep::Count;
    THandlerHistory history = effects.CountReport(values, context.Snapshot.ExceptionTime);
    context.ExceptionsCount = history.ExceptionsCount;
    context.ErrorTimes = std::move(history.ErrorTimes);
    context.Step = THandlerStep::DialogMessage;
    // The program's event handlers may have set their own.
    context.DialogMessage = RemoveControlChars(GetDialogMessage());

    context.Step = THandlerStep::DialogType;
    // A dialog type that a filter chose is kept.
    if (!context.DialogTypeByFilter) context.DialogType = AsExceptionDialogType(values.ExceptionDialogType);
    // It is kept because the dialog may change DialogType, while the request dialog depends on the
    // type it started with.
    const TExceptionDialogType firstDialog = context.DialogType;
    const TOutputMode mode = context.Snapshot.OutputMode;
    // With no dialog, no action 0 or 1 fires; a web page still gets the dialog message.
    if (context.DialogType == TExceptionDialogType::None) {
        SetSendValues(context);
        // A failure to write the page is the last error; the report goes on.
        if (mode == TOutputMode::WebPage) WriteHandlerWebPage(context, effects, context.DialogIntro, context.DialogMessage);
    } else {
        context.Step = THandlerStep::BeforeDialog;
        // The last error is cleared, so what action 1 sees can only come from this output.
        effects.ClearLastError();
        bool execute = NotifyAction(context, effects, 0, true);
        SetSendValues(context);
        context.Step = THandlerStep::Output;
        // When action 0's handlers cleared execute, the output is skipped, but action 1 still
        // fires, with false.
        if (execute) execute = ShowOutput(context, effects);
        context.Step = THandlerStep::AfterDialog;
        NotifyAction(context, effects, 1, execute);
    }
    // The steps to reproduce are asked of a person before a dialog.
    if (firstDialog == TExceptionDialogType::Detailed && mode == TOutputMode::Dialog && context.Services.showRequestDialog) {
        // The request dialog runs only for a first dialog that was detailed, in dialog output
        // mode, with the service present.
        RunCrashDialog(context, effects, context.Services.showRequestDialog);
    }
    // Saving comes last, so the attachment choice the user made in the dialogs is the one that
    // counts.
    SaveScreenshot(context);
}

}  // namespace crashreport
