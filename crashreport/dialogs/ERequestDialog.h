#pragma once

#include "crashreport/dialogs/ECrashDialog.h"
#include "crashreport/dialogs/EDialogSession.h"

namespace crashreport {

enum TRequestDialogControl : int { rqLabel = 100, rqAnswer = 101, rqOK = IDCANCEL };

// The "RV_REQUEST" dialog: asks how to reproduce the error. OK, Enter, Escape
// and auto-close all take the answer.
class TRequestDialog : public TCrashDialog {
public:
    explicit TRequestDialog(TCrashDialogSession& session);
    // False when the dialog could not be created.
    bool Run();

protected:
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Initialize();
    void Accept();

    TCrashDialogSession& session_;
};

}  // namespace crashreport
