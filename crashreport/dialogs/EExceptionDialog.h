#pragma once

#include "crashreport/dialogs/EDialogSession.h"

namespace crashreport {

// What the handler records as its last error when no dialog could be shown.
inline constexpr char kCannotShowDialog[] = "Cannot show the DialogBox window.";

// Shows the dialog of the session's DialogType on the calling thread (the one
// that raised the exception): nothing (0), a message box (1), the
// message-style dialog (2) or the detailed dialog (3). When the user chose to
// terminate or restart and the handlers' action event takes that back, the
// dialog is shown again. A dialog that cannot be displayed gives way to the
// message box. False when no dialog was displayed: the handler records
// kCannotShowDialog.
bool ShowExceptionDialog(TCrashDialogSession& session, bool beep);

// Asks for the steps to reproduce the error when the options want it (log
// option 0x02), the program has windows, the report is not logged already
// and it is to be sent or logged. The answer becomes the options'
// ReproduceText and a section of the report.
void ShowRequestDialog(TCrashDialogSession& session);

}  // namespace crashreport
