// The install step: run on the main thread once every package is in the
// temp folder. It checks the sizes, unpacks and copies the packages into
// the install folder, writes the product identity into the product
// database, records what it installed for the uninstaller, makes the
// shortcuts and removes the temp folder, showing its stages on the
// progress display.
#include "installer/UfrmZEMB.h"

#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileReplacement.h"
#include "framework/FileSystem.h"
#include "framework/Win32Error.h"
#include "installer/DownloadProgress.h"
#include "installer/DownloadWindow.h"
#include "installer/DownloadedPackage.h"
#include "installer/FileInUse.h"
#include "installer/TestFaults.h"
#include "installer/Texts.h"
#include "installer/UnzipTo.h"
#include "installer/UpdateAppInfoTable.h"

#include <initializer_list>
#include <stdexcept>

namespace installer {
namespace {

constexpr COLORREF kSilver = RGB(0xC0, 0xC0, 0xC0);

// The zip component names files in code page 936. A temp folder beyond it
// (the installer started from a folder named "Jörg") is named by its short
// form, which is plain ASCII where the volume keeps short names.
std::string ArchiveName(const std::wstring& path) {
    if (framework::IsCp936Text(path)) return framework::WideToCp936(path);
    wchar_t shortPath[MAX_PATH];
    const DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || !framework::IsCp936Text(shortPath)) {
        throw std::runtime_error("the path of " + framework::WideToUtf8(path) + " cannot be told in code page 936");
    }
    return framework::WideToCp936(shortPath);
}

// Copies `source` beside `destination` and moves the copy over it, so that
// a copy that breaks off never leaves a cut-off file in its place. A
// read-only destination is replaced too; one that another program holds is
// asked about until it is let go (FileStillInUse when the user gives up).
void CopyOver(const std::wstring& source, const std::wstring& destination, const RetryFileInUse& retryInUse) {
    const std::wstring copy = destination + L".copying";
    if (!CopyFileW(source.c_str(), copy.c_str(), FALSE)) {
        throw framework::Win32Error("CopyFileW", framework::WideToUtf8(destination));
    }
    try {
        for (;;) {
            try {
                framework::MoveOverFile(copy, destination, true);
                return;
            } catch (const framework::FileInUse&) {
                if (!retryInUse(destination)) throw FileStillInUse(destination);
            }
        }
    } catch (...) {
        // The destination keeps what it held.
        DeleteFileW(copy.c_str());
        throw;
    }
}

}  // namespace

bool TfrmZEMB::AskToRetryFileInUse(const std::wstring& file) {
    return services_.ShowMessageBox(texts::FileInUseQuestion(file), texts::kHintCaption,
                                    MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

std::wstring TfrmZEMB::TempFile(PackageFile file) const {
    return settings_.TempDir + L"\\" + std::wstring(kPackageFileNames[file]);
}

void TfrmZEMB::SendInstallStage(int32_t stage) { SendMessageW(Handle(), kWmInstallProgress, 0, stage); }

void TfrmZEMB::AdvanceProgress(int32_t step) {
    pb1.SetPosition(pb1.Position() + ToProgressBar(step, settings_.ProgressMax));
}

bool TfrmZEMB::DownloadedSizesMatch() {
    const std::wstring& tempDir = settings_.TempDir;
    const std::optional<PackageFile> damaged = FindPackageOfWrongSize(tempDir, settings_.FileSizes);
    if (!damaged) return true;
    ShowMessage(texts::kDamagedFileBefore + TempFile(*damaged) + texts::kDamagedFileAfter);
    DiscardDamagedPackage(tempDir, *damaged);
    img6Click();
    return false;
}

bool TfrmZEMB::UnpackPackages(const std::wstring& folder) {
    PackageFile unpacking = SetupZip;
    try {
        for (PackageFile file : {SetupZip, TestFlashZip, TestFlash2Zip, TestFlash3Zip, PlayFlashZip}) {
            const bool optional = file != SetupZip && file != TestFlashZip;
            if (optional && settings_.FileSizes[file] == 0) continue;
            unpacking = file;
            UnzipTo(arczp1, ArchiveName(TempFile(file)), framework::WideToCp936(folder), createdItems_,
                    [this](const std::wstring& held) { return AskToRetryFileInUse(held); });
        }
    } catch (const FileStillInUse&) {
        // The package is sound: it stays for the next run.
        arczp1.SetZipName("");
        throw;
    } catch (const std::exception& error) {
        // The component lets go of the archive, which can then be removed:
        // a damaged package is fetched again by the next run.
        arczp1.SetZipName("");
        const bool diskFull = dynamic_cast<const ziplib::ENotEnoughDiskSpace*>(&error) != nullptr;
        if (!diskFull) DiscardDamagedPackage(settings_.TempDir, unpacking);
        ShowMessage(diskFull ? texts::kDiskFull : texts::kDamagedPackage);
        WithdrawCancel();
        return false;
    }
    return true;
}

void TfrmZEMB::CopyPackageFiles(const std::wstring& folder) {
    const struct {
        PackageFile file;
        const wchar_t* destination;
    } copies[] = {{MaindbDb, L"\\data\\Maindb.db"}, {ExeIco, L"\\exe.ico"}, {UninstallExe, L"\\uninstall.exe"}};
    for (const auto& copy : copies) {
        // exe.ico comes only with the editions that use it.
        if (copy.file == ExeIco && !framework::FileExists(TempFile(copy.file))) continue;
        const std::wstring destination = folder + copy.destination;
        createdItems_.WillWriteFile(destination);
        // A product with an old or missing database or uninstaller is no
        // installation: the step fails.
        CopyOver(TempFile(copy.file), destination,
                 [this](const std::wstring& held) { return AskToRetryFileInUse(held); });
    }
}

void TfrmZEMB::RemoveTempFiles() {
    // Only the installer's own files: the folder may have been there
    // before, with someone else's files in it.
    for (size_t file = 0; file < kPackageFileNames.size(); ++file) {
        try {
            DownloadedPackage(settings_.TempDir, static_cast<PackageFile>(file)).Remove();
        } catch (const std::exception&) {
            // Whatever cannot be deleted stays; the product is installed.
        }
    }
    DeleteFileW(AppInfoFilePath().c_str());
    // Fails, and leaves the folder, while anything else is in it.
    RemoveDirectoryW(settings_.TempDir.c_str());
}

void TfrmZEMB::ShowFinishedPage() {
    page_.Step = WizardStep::Finished;
    page_.CancelOffered = false;
    img7.MoveTo(257, 267);
    img7.Show();
    for (framework::TControl* control : std::initializer_list<framework::TControl*>{
             &lbl7, &lbl8, &lbl9, &lbl13, &lbl14, &lbl15, &img4, &lbl11, &lbl19, &lbl16, &pb1, &lbl6}) {
        control->Hide();
    }
    img2.Show();
    pb1.SetDoubleBuffered(false);
    lbl12.MoveTo(530, 354);
    lbl12.Show();
}

void TfrmZEMB::InstallFiles() {
    // The close picture is out of reach, and WM_CLOSE refused, until the
    // step ends.
    page_.Installing = true;
    for (framework::TImage* close : {&img6, &img9, &img10}) close->SetEnabled(false);
    struct EndOfStep {
        TfrmZEMB& window;
        ~EndOfStep() {
            window.page_.Installing = false;
            for (framework::TImage* close : {&window.img6, &window.img9, &window.img10}) close->SetEnabled(true);
        }
    } endOfStep{*this};
    const std::wstring folder = InstallFolder();
    uninstallLists_ = UninstallLists{};
    shortcutFailures_.clear();
    uninstallLists_.UninstallDirs.push_back(folder + L"\\");
    if (!DownloadedSizesMatch()) return;
    try {
        framework::TFont cancelFont = lbl6.Font();
        cancelFont.Color = kSilver;
        lbl6.SetFont(cancelFont);
        WithdrawCancel();
        AdvanceProgress(10'000'000);
        SendInstallStage(300);

        const auto makeFolders = [&] {
            const bool data = createdItems_.CreateFolders(folder + L"\\data");
            return createdItems_.CreateFolders(folder + L"\\Menu") && data;
        };
        // One more attempt for a folder that could not be made at once (a
        // scanner holding its parent, say); unpacking reports what stays
        // missing.
        if (!makeFolders()) makeFolders();
        for (std::wstring_view productFolder : kProductFolders) {
            uninstallLists_.UninstallDirs.push_back(folder + std::wstring(productFolder));
        }

        if (!UnpackPackages(folder)) return;
        CopyPackageFiles(folder);
        TestFaultPoint(TestFaultPlace::InstallStep);
        SendInstallStage(600);
        AdvanceProgress(6'000'000);

        if (!UpdateAppInfoTable(framework::WideToCp936(folder), xmldcmnt1, settings_.AppInfoValues)) {
            // Only what this installation made: the folder may be the
            // user's, holding anything.
            createdItems_.RemoveAll();
            ShowMessage(texts::kDatabaseFailed);
            img6Click();
            return;
        }
        SendInstallStage(900);
        AdvanceProgress(2'000'000);

        for (std::wstring_view productFile : kProductFiles) {
            uninstallLists_.UninstallFiles.push_back(folder + std::wstring(productFile));
        }
        const std::wstring appName = framework::Cp936ToWide(settings_.AppInfoValues[AppName]);
        const bool sprintEdition = appName.find(L"冲刺") != std::wstring::npos;
        CreateShortcuts(folder + (sprintEdition ? L"\\Darmo.exe" : L"\\Lorvantes.exe"), appName);
        if (framework::FileExists(folder + L"\\uninstall.exe")) {
            CreateUninstallShortcut(folder + L"\\uninstall.exe", texts::kUninstallShortcutPrefix + appName);
        }
        const std::string log = UninstallLogText(uninstallLists_, folder);
        createdItems_.WillWriteFile(folder + L"\\uninstall.log");
        framework::File::Create(folder + L"\\uninstall.log").Write(log.data(), log.size());

        Sleep(300);
        SendInstallStage(950);
        AdvanceProgress(1'000'000);
        Sleep(800);
        AdvanceProgress(2'000'000);
        SendInstallStage(1000);

        ShowFinishedPage();
        RemoveTempFiles();
        if (!shortcutFailures_.empty()) ShowMessage(texts::ShortcutsNotMade(shortcutFailures_));
    } catch (const FileStillInUse& stopped) {
        ShowMessage(texts::InstallStoppedFileInUse(stopped.File()));
        WithdrawCancel();
    } catch (const std::exception&) {
        // Nothing is offered any more: the finished page, if it was shown,
        // is taken back.
        if (page_.Step == WizardStep::Finished) page_.Step = WizardStep::Install;
        img7.Hide();
        lbl12.Hide();
        img2.Hide();
        ShowMessage(texts::kInstallFailed);
    }
}

}  // namespace installer
