/*
 * Runs the crash dialog the session asks for, and the optional request dialog. ShowExceptionDialog
 * registers the controls and records the work area of the current foreground window in the
 * session. It then loops: each pass shows one dialog, falls back to a plain message box when
 * nothing was painted, and repeats only when a termination handler takes back the user's terminate
 * or restart choice. At the end, the window that was in the foreground at the start gets the
 * foreground again.
 */
#include "crashreport/dialogs/EExceptionDialog.h"

#include "crashreport/dialogs/ECrashDialog.h"
#include "crashreport/dialogs/EDetailedDialog.h"
#include "crashreport/dialogs/EDialogControls.h"
#include "crashreport/dialogs/EDialogGeometry.h"
#include "crashreport/dialogs/EMSDialog.h"
#include "crashreport/dialogs/ERequestDialog.h"

namespace crashreport {
namespace {

void ShowMessageInBox(const TCrashDialogSession& session) {
    ShowCrashMessageBox(session.DialogMessage, session.Options.GetExpandedText(txDialogCaption));
}

// Runs the dialog of the current type once.
void ShowDialogOfType(TCrashDialogSession& session) {
    switch (session.Values.DialogType) {
    case TExceptionDialogType::MessageStyle: {
        TMSDialog dialog(session);
        dialog.Run();
        break;
    }
    case TExceptionDialogType::MessageBox:
        // Marked painted so the caller does not show the same message box a second time.
        session.DialogPainted = true;
        ShowMessageInBox(session);
        session.Values.DialogType = TExceptionDialogType::None;
        break;
    case TExceptionDialogType::None:
        // Nothing to show counts as shown, so no fallback box appears.
        session.DialogPainted = true;
        break;
    // Every other type runs the detailed dialog.
    default: {
        TDetailedDialog dialog(session);
        dialog.Run();
        break;
    }
    }
}

}  // namespace

bool ShowExceptionDialog(TCrashDialogSession& session, bool beep) {
    RegisterDialogControls();
    // Kept in scope for the whole dialog loop.
    const framework::UniqueModule richEdit = LoadRichEditLibrary();
    HWND foreground = GetForegroundWindow();
    session.DialogWorkArea = GetWindowWorkArea(foreground ? foreground : GetDesktopWindow());
    // The message-box type gets no beep here.
    if (beep && session.Values.DialogType != TExceptionDialogType::MessageBox) MessageBeep(MB_ICONHAND);

    const TExceptionDialogType requestedType = session.Values.DialogType;
    bool painted = false;
    for (;;) {
        // Reset on each pass, so the fallback below judges only this pass's dialog.
        session.DialogPainted = false;
        ShowDialogOfType(session);
        if (!session.DialogPainted) {
            ShowMessageInBox(session);
            // The box was the answer: asking again would show it forever.
            session.Values.DialogType = TExceptionDialogType::None;
        }
        painted = session.DialogPainted;
        // Without a termination choice, or without a handler, the loop ends after one pass.
        if (!session.Values.ForcedTermination || !session.Events.ForcedTerminationAction) break;
        // The handler gets true and its answer replaces the flag; true keeps the termination and
        // ends the loop.
        session.Values.ForcedTermination = session.Events.ForcedTerminationAction(true);
        if (session.Values.ForcedTermination) break;
        // A handler took the termination back: the user decides again.
        session.Values.DialogType = requestedType;
    }
    session.DialogPainted = false;
    if (foreground) SetForegroundWindow(foreground);
    // Whether the last pass painted a dialog or showed an equivalent.
    return painted;
}

void ShowRequestDialog(TCrashDialogSession& session) {
    const auto& values = session.Options.values();
    // Asks only when the option is set, in a GUI program, and for a report not logged yet that is
    // to be sent or when SaveLogFile is nonzero.
    if (!HasOption(values.LogOptions, log_options::kAskReproduceSteps) || !session.IsGUIApplication ||
        session.Values.ReportAlreadyLogged || !(session.Values.SendWanted || values.SaveLogFile != 0)) {
        return;
    }
    RegisterDialogControls();
    session.DialogPainted = false;
    TRequestDialog dialog(session);
    dialog.Run();
    // Left false whatever the request dialog set.
    session.DialogPainted = false;
}

}  // namespace crashreport
