#pragma once

#include "crashreport/dialogs/ECrashDialog.h"
#include "crashreport/dialogs/EDialogSession.h"

namespace crashreport {

// Control ids of the "RV_MS_DIALOG" template.
enum TMSDialogControl : int {
    msTitle = 102,
    msMessage = 103,
    msRestart = 104,
    msPleaseTell = 105,
    msDetails = 106,
    msToSee = 107,
    msHowToReproduce = 108,
    msComment = 109,
    msEmailLabel = 110,
    msEmail = 111,
    msSend = 1000,
    msDontSend = 1001,
    msCustom = 1002,
};

// The short form of the crash dialog: an apology, the error message, the
// restart choice, a comment, the user's e-mail address, Send and Don't Send,
// and a link to the detailed dialog. What the user typed goes into the
// options and the report; the choices are left in the session's values.
class TMSDialog : public TCrashDialog {
public:
    explicit TMSDialog(TCrashDialogSession& session);

    // Runs the dialog modally on the calling thread; false when it could not
    // be created.
    bool Run();

    // Where the details link is drawn (client coordinates); empty while it
    // is not shown.
    RECT DetailsLinkRect() const { return linkRect_; }

protected:
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Initialize();
    void LayOut();
    void Paint();
    bool OverLink(POINT client) const;
    // Takes over what the user typed and ends the dialog; an invalid e-mail
    // address keeps it open.
    void Accept();
    void End();

    TCrashDialogSession& session_;
    framework::UniqueGdiObject errorBitmap_;
    RECT linkRect_{};
    bool linkShown_ = false;
};

}  // namespace crashreport
