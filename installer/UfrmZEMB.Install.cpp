// The install step: run on the main thread once every package is in the
// temp folder. It checks the sizes, unpacks and copies the packages into
// the install folder, writes the product identity into the product
// database, records what it installed for the uninstaller, makes the
// shortcuts and removes the temp folder, showing its stages on the
// progress display.
#include "installer/UfrmZEMB.h"

#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "installer/DeleteFolder.h"
#include "installer/DownloadProgress.h"
#include "installer/DownloadWindow.h"
#include "installer/DownloadedPackage.h"
#include "installer/Texts.h"
#include "installer/UnzipTo.h"
#include "installer/UpdateAppInfoTable.h"

#include <initializer_list>

namespace installer {
namespace {

constexpr COLORREF kSilver = RGB(0xC0, 0xC0, 0xC0);

}  // namespace

std::wstring TfrmZEMB::TempFile(PackageFile file) const {
    return framework::Cp936ToWide(settings_.TempDir) + L"\\" + std::wstring(kPackageFileNames[file]);
}

void TfrmZEMB::SendInstallStage(int32_t stage) { SendMessageW(Handle(), kWmInstallProgress, 0, stage); }

void TfrmZEMB::AdvanceProgress(int32_t step) {
    pb1.SetPosition(pb1.Position() + ToProgressBar(step, settings_.ProgressMax));
}

bool TfrmZEMB::DownloadedSizesMatch() {
    const std::wstring tempDir = framework::Cp936ToWide(settings_.TempDir);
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
            UnzipTo(arczp1, framework::WideToCp936(TempFile(file)), framework::WideToCp936(folder));
        }
    } catch (const std::exception&) {
        // The component lets go of the archive, which can then be removed.
        arczp1.SetZipName("");
        DiscardDamagedPackage(framework::Cp936ToWide(settings_.TempDir), unpacking);
        ShowMessage(texts::kDamagedPackage);
        lbl6.SetEnabled(false);
        img4.SetEnabled(false);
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
        // A file that did not come (exe.ico of most editions) is not copied;
        // what it is missing shows later, where it is needed.
        CopyFileW(TempFile(copy.file).c_str(), (folder + copy.destination).c_str(), FALSE);
    }
}

void TfrmZEMB::ShowFinishedPage() {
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
    const std::wstring folder = InstallFolder();
    uninstallLists_ = UninstallLists{};
    uninstallLists_.UninstallDirs.push_back(folder + L"\\");
    if (!DownloadedSizesMatch()) return;
    try {
        framework::TFont cancelFont = lbl6.Font();
        cancelFont.Color = kSilver;
        lbl6.SetFont(cancelFont);
        lbl6.SetEnabled(false);
        AdvanceProgress(10'000'000);
        SendInstallStage(300);

        const auto makeFolders = [&] {
            const bool data = framework::ForceDirectories(folder + L"\\data");
            return framework::ForceDirectories(folder + L"\\Menu") && data;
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
        SendInstallStage(600);
        AdvanceProgress(6'000'000);

        if (!UpdateAppInfoTable(framework::WideToCp936(folder), xmldcmnt1, settings_.AppInfoValues)) {
            DeleteFolder(folder);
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
        framework::File::Create(folder + L"\\uninstall.log").Write(log.data(), log.size());

        Sleep(300);
        SendInstallStage(950);
        AdvanceProgress(1'000'000);
        Sleep(800);
        AdvanceProgress(2'000'000);
        SendInstallStage(1000);

        ShowFinishedPage();
        DeleteFolder(framework::Cp936ToWide(settings_.TempDir));
    } catch (const std::exception&) {
        img7.Hide();
        lbl12.Hide();
        img2.Hide();
        ShowMessage(texts::kInstallFailed);
    }
}

}  // namespace installer
