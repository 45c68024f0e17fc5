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
#include <initializer_list>
#include <utility>

using framework::Application;

namespace installer {
namespace {

// Left edge of the folder button, where the hover picture stands over it.
constexpr int kFolderButtonLeft = 367;

bool IsBlank(const std::wstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c <= L' '; });
}

}  // namespace

std::wstring TfrmZEMB::ProductFolderName() const {
    return framework::Cp936ToWide(settings_.AppInfoValues[AppEName]);
}

bool TfrmZEMB::IsInternetConnected() { return services_.IsInternetConnected(); }

void TfrmZEMB::ShowMessage(const std::wstring& text) { services_.ShowMessageBox(text, Application().Title, MB_OK); }

int TfrmZEMB::ConfirmYesNo(const std::wstring& text) {
    return services_.ShowMessageBox(text, texts::kHintCaption, MB_YESNO | MB_ICONINFORMATION);
}

void TfrmZEMB::chk1Click() {
    lbl2.SetEnabled(chk1.Checked());
    img2.SetEnabled(chk1.Checked());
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

void TfrmZEMB::lbl2Click() {
    edt1.SetText(InstallFolder() + L"\\" + ProductFolderName());
    edt1.Show();
    img3.Show();
    lbl4.Show();
    lbl5.Show();
    lbl2.Hide();
    chk1.Hide();
    lbl1.Hide();
}

void TfrmZEMB::lbl4Click() {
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
    edt1.Hide();
    img4.MoveTo(504, 345);
    lbl6.MoveTo(545, 353);
    img4.Show();
    lbl6.Show();
    for (framework::TControl* control : std::initializer_list<framework::TControl*>{&lbl5, &img2, &img3, &lbl4}) {
        control->Hide();
    }
    lbl7.Show();
    lbl8.Show();
    lbl9.Show();
    lbl19.SetCaption(texts::kLoadingResources);
    lbl19.MoveTo(img1.Width() / 2 - lbl19.Width() / 2, 312);
    lbl19.Show();
    pb1.SetLeft(img1.Width() / 2 - pb1.Width() / 2);
    pb1.SetDoubleBuffered(true);
    pb1.Show();
}

void TfrmZEMB::StartDownload() {
    TTestThread& worker = CreateDownloadThread();
    worker.OnDownloaded = [this](TTestThread&) { Downloaded(); };
    worker.Start();
}

void TfrmZEMB::Downloaded() {
    // The cancel question's box handles the worker's call: the install step
    // waits for the answer.
    if (cancelQuestionOpen_) {
        installAfterAnswer_ = true;
        return;
    }
    InstallFiles();
}

void TfrmZEMB::lbl6Click() {
    PauseDownload();
    cancelQuestionOpen_ = true;
    const int answer = ConfirmYesNo(texts::kCancelQuestion);
    cancelQuestionOpen_ = false;
    const bool install = std::exchange(installAfterAnswer_, false);
    if (answer == IDYES) {
        img6Click();
        return;
    }
    ResumeDownload();
    if (install) InstallFiles();
}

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

void TfrmZEMB::img2Click() {
    if (lbl2.Visible()) {
        lbl2Click();
    } else if (lbl5.Visible()) {
        lbl5Click();
    } else if (lbl12.Visible()) {
        lbl12Click();
    }
}

void TfrmZEMB::img3Click() {
    if (lbl4.Visible()) lbl4Click();
}

void TfrmZEMB::img4Click() {
    if (lbl6.Enabled()) lbl6Click();
}

void TfrmZEMB::img5Click() { ShowWindow(Handle(), SW_MINIMIZE); }

void TfrmZEMB::img6Click() {
    PauseDownload();
    // Posted: called from the install step (a failed size check), the
    // window closes once the step has ended.
    if (Handle()) PostMessageW(Handle(), WM_CLOSE, 0, 0);
}

void TfrmZEMB::img1MouseDown() { MoveByMouse(); }

void TfrmZEMB::img2MouseMove() {
    img12.MoveTo(504, 345);
    img12.Show();
    if (lbl2.Visible()) {
        lbl20.MoveTo(530, 354);
        lbl20.Show();
    } else if (lbl5.Visible()) {
        lbl21.MoveTo(545, 353);
        lbl21.Show();
    } else if (lbl12.Visible()) {
        lbl22.MoveTo(530, 354);
        lbl22.Show();
    }
}

void TfrmZEMB::img3MouseMove() {
    img12.MoveTo(kFolderButtonLeft, 345);
    img12.Show();
    lbl17.MoveTo(376, 353);
    lbl17.Show();
}

void TfrmZEMB::img4MouseMove() {
    img12.MoveTo(504, 345);
    img12.Show();
    lbl18.MoveTo(545, 353);
    lbl18.Show();
}

void TfrmZEMB::HideHoverButton() {
    for (framework::TControl* control :
         std::initializer_list<framework::TControl*>{&img12, &lbl17, &lbl18, &lbl20, &lbl21, &lbl22}) {
        control->Hide();
    }
}

void TfrmZEMB::img12MouseLeave() { HideHoverButton(); }

TfrmZEMB::ButtonAction TfrmZEMB::HoveredButtonAction() const {
    if (lbl6.Visible() && lbl6.Enabled()) return ButtonAction::Cancel;
    if (lbl2.Visible()) return ButtonAction::Prepare;
    if (img12.Left() == kFolderButtonLeft) return ButtonAction::ChooseFolder;
    if (lbl12.Visible()) return ButtonAction::TryItNow;
    if (lbl21.Visible()) return ButtonAction::Install;
    return ButtonAction::None;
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
    // The action is read before the hover caption that names it goes.
    const ButtonAction action = HoveredButtonAction();
    HideHoverButton();
    RunButtonAction(action);
}

void TfrmZEMB::lbl17Click() {
    img12.Hide();
    lbl17.Hide();
    lbl4Click();
}

void TfrmZEMB::lbl18Click() {
    img12.Hide();
    lbl18.Hide();
    lbl6Click();
}

void TfrmZEMB::lbl20Click() {
    img12.Hide();
    lbl20.Hide();
    lbl2Click();
}

void TfrmZEMB::lbl21Click() {
    img12.Hide();
    lbl21.Hide();
    lbl5Click();
}

void TfrmZEMB::lbl22Click() {
    img12.Hide();
    lbl22.Hide();
    lbl12Click();
}

void TfrmZEMB::img8MouseMove() {
    img8.Show();
    img5.Hide();
}

void TfrmZEMB::img8MouseLeave() {
    img8.Hide();
    img5.Show();
}

void TfrmZEMB::img11MouseDown() {
    img11.Show();
    img5.Hide();
}

void TfrmZEMB::img11MouseUp() {
    img11.Hide();
    img8.Hide();
    img5.Show();
}

void TfrmZEMB::img9MouseMove() {
    img9.Show();
    img6.Hide();
}

void TfrmZEMB::img9MouseLeave() {
    img9.Hide();
    img6.Show();
}

void TfrmZEMB::img10MouseDown() {
    img10.Show();
    img6.Hide();
}

void TfrmZEMB::img10MouseUp() {
    img10.Hide();
    img9.Hide();
    img6.Show();
}

}  // namespace installer
