/*
 * Builds and starts the installer's main window. The constructor creates the controls in the
 * listed order, then sizes and styles the window and draws its first page. The creation event runs
 * next: it ends the process if another instance already holds the mutex, copies the configuration
 * appended to the executable into a temp folder beside it, then loads and deciphers that copy and
 * centres the product title. ReadAppInfo depends on ExtractAppInfo having written that file first.
 * Messages go, in order, to the close check, the held install part's timer and the download
 * display.
 */
#include "installer/UfrmZEMB.h"

#include "framework/Application.h"
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "installer/AppendedBlock.h"
#include "installer/Palette.h"
#include "installer/Texts.h"
#include "installer/uEncrypt.h"

#include <string>

using framework::Application;

namespace installer {
namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 391;
constexpr int kTitleFontSize = 16;

}  // namespace

// engine_ is declared after arczp1, xmldcmnt1, settings_ and createdItems_, so those members
// already exist when it is given references to them.
TfrmZEMB::TfrmZEMB(WizardServices& services)
    : img1(CreateControl<framework::TImage>()),
      lbl1(CreateControl<framework::TLabel>()),
      img2(CreateControl<framework::TImage>()),
      lbl2(CreateControl<framework::TLabel>()),
      lbl3(CreateControl<framework::TLabel>()),
      img3(CreateControl<framework::TImage>()),
      lbl4(CreateControl<framework::TLabel>()),
      lbl5(CreateControl<framework::TLabel>()),
      img4(CreateControl<framework::TImage>()),
      lbl6(CreateControl<framework::TLabel>()),
      lbl7(CreateControl<framework::TLabel>()),
      lbl8(CreateControl<framework::TLabel>()),
      lbl9(CreateControl<framework::TLabel>()),
      lbl10(CreateControl<framework::TLabel>()),
      lbl11(CreateControl<framework::TLabel>()),
      lbl12(CreateControl<framework::TLabel>()),
      img5(CreateControl<framework::TImage>()),
      img6(CreateControl<framework::TImage>()),
      lbl13(CreateControl<framework::TLabel>()),
      img7(CreateControl<framework::TImage>()),
      lbl14(CreateControl<framework::TLabel>()),
      lbl15(CreateControl<framework::TLabel>()),
      lbl16(CreateControl<framework::TLabel>()),
      img8(CreateControl<framework::TImage>()),
      img11(CreateControl<framework::TImage>()),
      img9(CreateControl<framework::TImage>()),
      img10(CreateControl<framework::TImage>()),
      img12(CreateControl<framework::TImage>()),
      lbl17(CreateControl<framework::TLabel>()),
      lbl18(CreateControl<framework::TLabel>()),
      lbl20(CreateControl<framework::TLabel>()),
      lbl21(CreateControl<framework::TLabel>()),
      lbl22(CreateControl<framework::TLabel>()),
      lbl19(CreateControl<framework::TLabel>()),
      chk1(CreateControl<framework::TCheckBox>()),
      pb1(CreateControl<framework::TProgressBar>()),
      edt1(CreateControl<framework::TEdit>()),
      services_(services),
      engine_(*this, arczp1, createdItems_, settings_, xmldcmnt1) {
    Caption = texts::kWindowCaption;
    ClientWidth = kWindowWidth;
    ClientHeight = kWindowHeight;
    BorderStyle = framework::TBorderStyle::None;
    Color = palette::kWhite;
    LayOutControls();
    BindHandlers();
    // This runs last, once every control is placed and bound, so the first page is drawn from
    // page_'s defaults: the agree step, with the box checked.
    DrawPage();
}

void TfrmZEMB::FormCreate() {
    CheckSingleInstance();
    // The folder beside the executable; for example, C:\Setup\setup.exe gives C:\Setup\temp.
    settings_.TempDir = framework::ExtractFilePath(framework::ModuleFileName()) + L"temp";
    bool extracted = false;
    try {
        extracted = ExtractAppInfo();
    } catch (const std::exception&) {
        // Reported below as a missing configuration.
    }
    // An installer without its own configuration cannot run: an older
    // appinfo.xml left in the folder (perhaps of another edition) must not
    // stand in for it.
    if (!extracted) {
        ConfigurationUnreadable();
        return;
    }
    // A false result has already shown its message and asked the application to terminate.
    if (!ReadAppInfo()) return;
    CentreTitle();
    lbl19.Transparent = true;
}

bool TfrmZEMB::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    // A refused close is handled here; an accepted one goes on to the form.
    if (message == WM_CLOSE) return !CloseQuery();
    // The timer set for a held install part; the part itself is kept in heldPart_.
    if (message == WM_TIMER && wParam == kHeldPartTimer) {
        RunHeldPart();
        return true;
    }
    // Every other message gets its handled flag from the download display.
    return HandleDownloadMessage(message, lParam);
}

void TfrmZEMB::CheckSingleInstance() {
    // The mutex is named after the application title and kept for the window's life, so the name
    // stays taken. GetLastError must be read straight after the call.
    instanceMutex_.reset(CreateMutexW(nullptr, FALSE, Application().Title.c_str()));
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        Application().ShowMessageBox(texts::kAlreadyRunning, texts::kHintCaption, MB_OK);
        // This ends the process at once, before the window is shown.
        ExitProcess(0);
    }
}

bool TfrmZEMB::ExtractAppInfo() {
    framework::File self =
        framework::File::OpenRead(framework::ModuleFileName(), FILE_SHARE_READ | FILE_SHARE_WRITE);
    const uint64_t fileSize = self.Size();
    // A file shorter than 4 bytes cannot hold the trailer.
    if (fileSize < 4) return false;
    uint32_t trailer = 0;
    self.Seek(static_cast<int64_t>(fileSize - 4));
    unsigned char bytes[4];
    self.ReadExact(bytes, sizeof(bytes));
    // The trailer is read little-endian: bytes 10 00 00 00 give 16. The top byte is widened first,
    // because shifting a byte of 0x80 or more by 24 inside int would reach the sign bit.
    trailer = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;

    const std::optional<AppendedBlock> block = LocateAppendedBlock(fileSize, trailer);
    // No block found means the executable carries no configuration, and the caller reports it as
    // missing.
    if (!block) return false;
    std::string document(static_cast<size_t>(block->size), '\0');
    self.Seek(static_cast<int64_t>(block->offset));
    self.ReadExact(document.data(), document.size());

    framework::ForceDirectories(settings_.TempDir);
    framework::File::Create(settings_.AppInfoFilePath()).Write(document.data(), document.size());
    return true;
}

bool TfrmZEMB::ReadAppInfo() {
    try {
        xmldcmnt1.LoadFromFile(settings_.AppInfoFilePath());
    } catch (const std::exception&) {
        ConfigurationUnreadable();
        return false;
    }
    for (size_t i = 0; i < kAppInfoValueCount; ++i) {
        // Each element's text is turned into code page 936 bytes before deciphering, and the
        // result is stored in the matching slot of AppInfoValues.
        const std::string stored = framework::WideToCp936(xmldcmnt1.ChildText(kAppInfoElements[i]));
        settings_.AppInfoValues[i] = Decrypt(stored, kConfigurationKey);
    }
    return true;
}

void TfrmZEMB::ConfigurationUnreadable() {
    Application().ShowMessageBox(texts::kConfigurationUnreadable, Application().Title, MB_OK);
    // Callers return straight after this call, so no more setup runs.
    Application().Terminate();
}

// The font and caption are set before centring, so the width used to centre the title belongs to
// the finished label.
void TfrmZEMB::CentreTitle() {
    framework::TFont font = lbl3.Font();
    font.Size = kTitleFontSize;
    font.Bold = true;
    lbl3.SetFont(font);
    lbl3.SetCaption(framework::Cp936ToWide(settings_.AppInfoValues[AppName]));
    lbl3.SetLeft(CentredLeft(lbl3.Width()));
}

}  // namespace installer
