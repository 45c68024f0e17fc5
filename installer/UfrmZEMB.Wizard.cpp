// The wizard's pages and what each click, hover and press on the main window
// does.
#include "installer/UfrmZEMB.h"

#include "framework/Application.h"
#include "framework/CodePage.h"
#include "framework/Cursor.h"
#include "framework/FileSystem.h"
#include "installer/TTestThread.h"
#include "installer/Texts.h"

#include <algorithm>
#include <utility>

using framework::Application;

namespace installer {
namespace {

// True for an empty string and for one made only of spaces, tabs and other characters up to
// U+0020, so such a folder is refused as blank.
bool IsBlank(const std::wstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c <= L' '; });
}

}  // namespace

std::wstring TfrmZEMB::ProductFolderName() const {
    return framework::Cp936ToWide(settings_.AppInfoValues[AppEName]);
}

bool TfrmZEMB::IsInternetConnected() { return services_.IsInternetConnected(); }

// Shows the text with the application's title and an OK button only.
void TfrmZEMB::ShowMessage(const std::wstring& text) { services_.ShowMessageBox(text, Application().Title, MB_OK); }

int TfrmZEMB::ConfirmYesNo(const std::wstring& text) {
    return services_.ShowMessageBox(text, texts::kHintCaption, MB_YESNO | MB_ICONINFORMATION);
}

void TfrmZEMB::chk1Click() {
    page_.Agreed = chk1.Checked();
    DrawPage();
}

void TfrmZEMB::lbl1Click() {
    // Closed agreement windows are only hidden; they go when the next opens.
    std::erase_if(agreementWindows_, [](const auto& window) { return !IsWindowVisible(window->Handle()); });
    auto window = std::make_unique<TfrmUseXY>();
    window->CreateHandle(Application().OwnerWindow(), false);
    window->DoCreate();
    window->Show();
    agreementWindows_.push_back(std::move(window));
}

// Moves to the folder page and fills edt1 with InstallFolder() plus a backslash and the product
// folder name; lbl5Click comes back here when a folder cannot be made.
void TfrmZEMB::lbl2Click() {
    page_.Step = WizardStep::ChooseFolder;
    edt1.SetText(InstallFolder() + L"\\" + ProductFolderName());
    DrawPage();
}

void TfrmZEMB::lbl4Click() {
    // The wait cursor lasts while the browse dialog is open and goes back when hourglass leaves
    // scope; when BrowseForFolder yields nothing, edt1 is left as it was.
    const framework::ScopedCursor hourglass(IDC_WAIT);
    if (const auto folder = services_.BrowseForFolder(Handle(), texts::kBrowseFolderCaption)) {
        // The product's database and uninstall.log hold the folder in code
        // page 936: a folder beyond it is refused at once.
        if (!framework::IsCp936Text(*folder)) {
            ShowMessage(texts::kUnusableFolderCharacters);
            return;
        }
        edt1.SetText(*folder + L"\\" + ProductFolderName());
    }
}

// Checks in a fixed order, each failure showing its message and stopping: blank folder, characters
// outside code page 936, a folder that still does not exist after trying to create it, no internet
// connection. Only then does the download page show and the worker start.
void TfrmZEMB::lbl5Click() {
    const std::wstring folder = InstallFolder();
    if (IsBlank(folder)) {
        ShowMessage(texts::kNoInstallFolder);
        return;
    }
    if (!framework::IsCp936Text(folder)) {
        ShowMessage(texts::kUnusableFolderCharacters);
        return;
    }
    // A missing folder is created, then checked again because creating it may fail.
    if (!framework::DirectoryExists(folder)) createdItems_.CreateFolders(folder);
    if (!framework::DirectoryExists(folder)) {
        ShowMessage(texts::kInvalidInstallFolder);
        lbl2Click();
        return;
    }
    if (!IsInternetConnected()) {
        ShowMessage(texts::kCheckNetwork);
        return;
    }
    ShowDownloadPage();
    StartDownload();
}

void TfrmZEMB::ShowDownloadPage() {
    page_.Step = WizardStep::Download;
    page_.CancelOffered = true;
    DrawPage();
}

// CreateDownloadThread also clears DownloadThread when the worker terminates; Downloaded runs when
// the worker reports the download done.
void TfrmZEMB::StartDownload() {
    TTestThread& worker = CreateDownloadThread();
    worker.OnDownloaded = [this](TTestThread&) { Downloaded(); };
    worker.Start();
}

void TfrmZEMB::Downloaded() {
    // The cancel question's box handles the worker's call: the install step
    // waits for the answer.
    if (page_.CancelQuestionOpen) {
        // lbl6Click reads this flag after the box closes and starts the install then.
        page_.InstallAfterAnswer = true;
        return;
    }
    InstallFiles();
}

// Pauses the worker and asks; the two flags bracket the modal box so that Downloaded can tell it
// is open. Example: the download finishes while the box is open and the answer is No, so the
// worker is resumed and InstallFiles runs here. A Yes posts WM_CLOSE through img6Click.
void TfrmZEMB::lbl6Click() {
    PauseDownload();
    page_.CancelQuestionOpen = true;
    const int answer = ConfirmYesNo(texts::kCancelQuestion);
    page_.CancelQuestionOpen = false;
    const bool install = std::exchange(page_.InstallAfterAnswer, false);
    if (answer == IDYES) {
        img6Click();
        return;
    }
    ResumeDownload();
    if (install) InstallFiles();
}

// Starts each of the two programs that exists in the install folder, none if neither does, then
// closes the installer.
void TfrmZEMB::lbl12Click() {
    const std::wstring folder = InstallFolder();
    for (const wchar_t* program : {L"\\Lorvantes.exe", L"\\Darmo.exe"}) {
        const std::wstring path = folder + program;
        // A product that does not start is installed all the same; the
        // installer closes either way, as it would after starting it.
        if (framework::FileExists(path)) services_.OpenProgram(path, folder);
    }
    img6Click();
}

void TfrmZEMB::img2Click() { RunButtonAction(page_.MainButtonAction()); }

void TfrmZEMB::img3Click() {
    if (page_.Step == WizardStep::ChooseFolder) lbl4Click();
}

// The click is ignored once cancelling is no longer offered, as DrawPage also disables the picture
// then.
void TfrmZEMB::img4Click() {
    if (page_.CancelOffered) lbl6Click();
}

void TfrmZEMB::img5Click() { ShowWindow(Handle(), SW_MINIMIZE); }

void TfrmZEMB::img6Click() {
    PauseDownload();
    // Posted: called from the install step (a failed size check), the
    // window closes once the step has ended.
    if (Handle()) PostMessageW(Handle(), WM_CLOSE, 0, 0);
}

void TfrmZEMB::img1MouseDown() { MoveByMouse(); }

// Only one action is hovered at a time; a new one replaces the last, and None hides the hover
// picture and captions.
void TfrmZEMB::ShowHover(ButtonAction action) {
    page_.Hovered = action;
    DrawPage();
}

void TfrmZEMB::img2MouseMove() { ShowHover(page_.MainButtonAction()); }

void TfrmZEMB::img3MouseMove() { ShowHover(ButtonAction::ChooseFolder); }

void TfrmZEMB::img4MouseMove() { ShowHover(ButtonAction::Cancel); }

void TfrmZEMB::HideHoverButton() { ShowHover(ButtonAction::None); }

void TfrmZEMB::img12MouseLeave() { HideHoverButton(); }

void TfrmZEMB::WithdrawCancel() {
    page_.CancelOffered = false;
    DrawPage();
}

void TfrmZEMB::RunButtonAction(ButtonAction action) {
    switch (action) {
        case ButtonAction::Cancel:
            lbl6Click();
            break;
        case ButtonAction::Prepare:
            lbl2Click();
            break;
        case ButtonAction::ChooseFolder:
            lbl4Click();
            break;
        case ButtonAction::TryItNow:
            lbl12Click();
            break;
        case ButtonAction::Install:
            lbl5Click();
            break;
        case ButtonAction::None:
            break;
    }
}

void TfrmZEMB::img12Click() {
    // The action is read before the hover picture goes.
    const ButtonAction action = page_.HoverPictureAction();
    HideHoverButton();
    RunButtonAction(action);
}

// Each hover caption hides the hover picture first, so the page the action then draws shows none
// over a button that may no longer be there.
void TfrmZEMB::lbl17Click() {
    HideHoverButton();
    lbl4Click();
}

void TfrmZEMB::lbl18Click() {
    HideHoverButton();
    lbl6Click();
}

void TfrmZEMB::lbl20Click() {
    HideHoverButton();
    lbl2Click();
}

void TfrmZEMB::lbl21Click() {
    HideHoverButton();
    lbl5Click();
}

void TfrmZEMB::lbl22Click() {
    HideHoverButton();
    lbl12Click();
}

void TfrmZEMB::img8MouseMove() {
    page_.Minimise.Hovered = true;
    DrawPage();
}

void TfrmZEMB::img8MouseLeave() {
    page_.Minimise.Hovered = false;
    DrawPage();
}

void TfrmZEMB::img11MouseDown() {
    page_.Minimise.Pressed = true;
    DrawPage();
}

// Clearing both fields drops the hover too, so the plain picture img5 shows again until the mouse
// next moves over it.
void TfrmZEMB::img11MouseUp() {
    page_.Minimise = {};
    DrawPage();
}

void TfrmZEMB::img9MouseMove() {
    page_.Close.Hovered = true;
    DrawPage();
}

void TfrmZEMB::img9MouseLeave() {
    page_.Close.Hovered = false;
    DrawPage();
}

void TfrmZEMB::img10MouseDown() {
    page_.Close.Pressed = true;
    DrawPage();
}

void TfrmZEMB::img10MouseUp() {
    page_.Close = {};
    DrawPage();
}

}  // namespace installer
