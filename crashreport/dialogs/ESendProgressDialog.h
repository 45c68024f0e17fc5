#pragma once

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/send/ESendProgress.h"

#include <windows.h>

#include <string>

// The send-progress dialog ("RV_SERVER"): a status line and a progress bar
// while a report is sent. The sending code opens it before it connects,
// writes into it through the TSendProgressView it gets
// (crashreport/send/ESendProgress.h) and closes it through the same view,
// which ends the dialog (bounded). It runs on a thread of its own, or, when
// the exception is handled in the raising thread itself, modeless in the
// sending thread, which then pumps its messages through the view's calls.
namespace crashreport {

struct TSendProgressRequest {
    // The options of the report being sent (copied; the dialog's thread
    // keeps nothing of the caller's).
    const TRavelinModuleOptions& Options;
    // Centred in the work area and kept in front; otherwise in the
    // bottom-right corner with the small tool-window caption (background
    // sending).
    bool Centred = true;
    // The exception is handled in the raising thread: the dialog is modeless
    // in the calling thread.
    bool HandlingInSameThread = false;
    bool IsGUIApplication = true;
    RECT DialogWorkArea{};
};

// The control that shows the status line.
constexpr int kSendProgressStatusLine = 100;

// Opens the dialog when the options ask for it (send_options::kShowSendDialog
// and a send method) and waits, at most a few seconds, until it is on
// screen. The dialog's view when it is open, null otherwise.
TSendProgressView* ShowSendProgress(const TSendProgressRequest& request);

// The dialog's window; nullptr while there is none.
HWND SendProgressWindow();

// In the raising-thread case: handles every queued message of the calling
// thread, a quit request put back for the program's own loop; nothing
// otherwise.
void ProcessSendMessages();

}  // namespace crashreport
