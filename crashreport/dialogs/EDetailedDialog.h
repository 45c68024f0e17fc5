#pragma once

#include "crashreport/dialogs/ECrashDialog.h"
#include "crashreport/dialogs/EDetailPages.h"
#include "crashreport/dialogs/EDialogPositions.h"
#include "crashreport/dialogs/EDialogSession.h"

#include <memory>
#include <vector>

namespace crashreport {

// Control ids of the "RV_DIALOG" template.
enum TDetailedDialogControl : int {
    ddOK = 2,
    ddKill = 3,
    ddDetails = 4,
    ddCustom = 5,
    ddMessage = 101,
    ddTabs = 1000,
    ddSeparator = 2000,
    ddSend = 3000,
    ddScreenshot = 4000,
    ddCopy = 5000,
};

// The detailed crash dialog: the error picture and message, and with its
// details open a tab control whose pages show the report's general part,
// the call stack, modules, processes, assembler and CPU. The user's choices
// are left in the session's values and options.
class TDetailedDialog : public TCrashDialog {
public:
    explicit TDetailedDialog(TCrashDialogSession& session);

    // Runs the dialog modally on the calling thread; false when it could not
    // be created.
    bool Run();

    // The page shown now; nullptr while none is.
    const TDetailPage* CurrentPage() const { return page_.get(); }
    // The pages the tabs stand for, in tab order.
    const std::vector<TDetailPageKind>& Tabs() const { return tabs_; }
    bool DetailsShown() const { return detailsShown_; }
    int CheckAreaHeight() const { return checkAreaHeight_; }

protected:
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Initialize();
    void ShowTabPage(int tab);
    void ToggleDetails(bool show);
    void LayOut();
    void Paint(HDC given);
    bool OverLink(POINT client) const;
    void OpenSupportPage();
    void OnCommand(int id);
    void TakeChoices();

    TCrashDialogSession& session_;
    bool canSend_ = false;
    bool canAttachScreenshot_ = false;
    bool canCopy_ = false;
    bool hasSupportLink_ = false;
    int checkAreaHeight_ = 0;
    bool detailsShown_ = false;
    bool initialized_ = false;
    std::vector<TDetailPageKind> tabs_;
    std::unique_ptr<TDetailPage> page_;
    // Where the window stood with its details shown (height without the
    // check-box area), for "Ravelin.ini".
    TDialogPosition position_{};
    bool positionKnown_ = false;
    framework::UniqueGdiObject background_;
    framework::UniqueGdiObject errorBitmap_;
    RECT linkRect_{};
};

}  // namespace crashreport
