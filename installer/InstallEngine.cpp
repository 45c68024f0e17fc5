#include "installer/InstallEngine.h"

#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileReplacement.h"
#include "framework/FileSystem.h"
#include "framework/Win32Error.h"
#include "installer/DownloadedPackage.h"
#include "installer/FileInUse.h"
#include "installer/TestFaults.h"
#include "installer/Texts.h"
#include "installer/UnzipTo.h"
#include "installer/UpdateAppInfoTable.h"

#include <windows.h>

#include <stdexcept>

namespace installer {
namespace {

// How far the parts of the step move the progress bar, in bytes of its
// maximum; the window moves it the rest of the way as it finishes.
constexpr int64_t kProgressOfBegin = 10'000'000;
constexpr int64_t kProgressOfUnpacking = 6'000'000;
constexpr int64_t kProgressOfIdentity = 2'000'000;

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

InstallEngine::InstallEngine(InstallWindow& window, ziplib::TArcZip& zip, CreatedItems& created,
                             const InstallerSettings& settings, const framework::TXMLDocument& configuration)
    : window_(window), zip_(zip), created_(created), settings_(settings), configuration_(configuration) {}

std::wstring InstallEngine::TempFile(PackageFile file) const {
    return settings_.TempDir + L"\\" + std::wstring(kPackageFileNames[file]);
}

bool InstallEngine::InstallFiles(const std::wstring& folder, const ShortcutFolders& shortcutFolders) {
    uninstall_ = UninstallLists{};
    shortcutFailures_.clear();
    uninstall_.UninstallDirs.push_back(folder + L"\\");
    if (!DownloadedSizesMatch()) return false;
    try {
        window_.ShowInstallBegun();
        window_.AdvanceProgress(kProgressOfBegin);
        window_.ShowInstallStage(InstallStage::Begun);

        MakeProductFolders(folder);
        if (!UnpackPackages(folder)) return false;
        CopyPackageFiles(folder);
        TestFaultPoint(TestFaultPlace::InstallStep);
        window_.ShowInstallStage(InstallStage::Unpacked);
        window_.AdvanceProgress(kProgressOfUnpacking);

        if (!UpdateAppInfoTable(framework::WideToCp936(folder), configuration_, settings_.AppInfoValues)) {
            // Only what this installation made: the folder may be the
            // user's, holding anything.
            created_.RemoveAll();
            window_.ShowInstallFailure(InstallFailure::DatabaseFailed, {});
            return false;
        }
        window_.ShowInstallStage(InstallStage::IdentityWritten);
        window_.AdvanceProgress(kProgressOfIdentity);

        for (std::wstring_view productFile : kProductFiles) {
            uninstall_.UninstallFiles.push_back(folder + std::wstring(productFile));
        }
        MakeShortcuts(folder, shortcutFolders);
        WriteUninstallLog(folder);
        return true;
    } catch (const FileStillInUse& stopped) {
        window_.ShowInstallFailure(InstallFailure::FileStillInUse, stopped.File());
    } catch (const std::exception&) {
        window_.ShowInstallFailure(InstallFailure::Failed, {});
    }
    return false;
}

bool InstallEngine::DownloadedSizesMatch() {
    const std::optional<PackageFile> damaged = FindPackageOfWrongSize(settings_.TempDir, settings_.FileSizes);
    if (!damaged) return true;
    window_.ShowInstallFailure(InstallFailure::DamagedDownload, TempFile(*damaged));
    DiscardDamagedPackage(settings_.TempDir, *damaged);
    return false;
}

void InstallEngine::MakeProductFolders(const std::wstring& folder) {
    const auto makeFolders = [&] {
        const bool data = created_.CreateFolders(folder + L"\\data");
        return created_.CreateFolders(folder + L"\\Menu") && data;
    };
    // One more attempt for a folder that could not be made at once (a
    // scanner holding its parent, say); unpacking reports what stays
    // missing.
    if (!makeFolders()) makeFolders();
    for (std::wstring_view productFolder : kProductFolders) {
        uninstall_.UninstallDirs.push_back(folder + std::wstring(productFolder));
    }
}

bool InstallEngine::UnpackPackages(const std::wstring& folder) {
    PackageFile unpacking = SetupZip;
    try {
        for (PackageFile file : {SetupZip, TestFlashZip, TestFlash2Zip, TestFlash3Zip, PlayFlashZip}) {
            if (IsOptionalPackage(file) && settings_.FileSizes[file] == 0) continue;
            unpacking = file;
            UnzipTo(zip_, ArchiveName(TempFile(file)), framework::WideToCp936(folder), created_,
                    [this](const std::wstring& held) { return window_.AskToRetryFileInUse(held); });
        }
    } catch (const FileStillInUse&) {
        // The package is sound: it stays for the next run.
        zip_.SetZipName("");
        throw;
    } catch (const std::exception& error) {
        // The component lets go of the archive, which can then be removed:
        // a damaged package is fetched again by the next run.
        zip_.SetZipName("");
        const bool diskFull = dynamic_cast<const ziplib::ENotEnoughDiskSpace*>(&error) != nullptr;
        if (!diskFull) DiscardDamagedPackage(settings_.TempDir, unpacking);
        window_.ShowInstallFailure(diskFull ? InstallFailure::DiskFull : InstallFailure::DamagedPackage, {});
        return false;
    }
    return true;
}

void InstallEngine::CopyPackageFiles(const std::wstring& folder) {
    const struct {
        PackageFile file;
        const wchar_t* destination;
    } copies[] = {{MaindbDb, L"\\data\\Maindb.db"}, {ExeIco, L"\\exe.ico"}, {UninstallExe, L"\\uninstall.exe"}};
    for (const auto& copy : copies) {
        // exe.ico comes only with the editions that use it.
        if (copy.file == ExeIco && !framework::FileExists(TempFile(copy.file))) continue;
        const std::wstring destination = folder + copy.destination;
        created_.WillWriteFile(destination);
        // A product with an old or missing database or uninstaller is no
        // installation: the step fails.
        CopyOver(TempFile(copy.file), destination, [this](const std::wstring& held) { return window_.AskToRetryFileInUse(held); });
    }
}

void InstallEngine::MakeShortcuts(const std::wstring& folder, const ShortcutFolders& shortcutFolders) {
    const std::wstring appName = framework::Cp936ToWide(settings_.AppInfoValues[AppName]);
    ProductShortcuts shortcuts(shortcutFolders, appName, uninstall_);
    // The sprint edition ("冲刺") has a program of its own; the editions of
    // code BRELTCCB bring their own icon.
    const bool sprintEdition = appName.find(L"冲刺") != std::wstring::npos;
    std::optional<std::wstring> icon;
    if (settings_.AppInfoValues[AppEName].find("BRELTCCB") != std::string::npos) icon = folder + L"\\exe.ico";
    shortcuts.CreateShortcuts(folder + (sprintEdition ? L"\\Darmo.exe" : L"\\Lorvantes.exe"), appName, icon);
    if (framework::FileExists(folder + L"\\uninstall.exe")) {
        shortcuts.CreateUninstallShortcut(folder + L"\\uninstall.exe", texts::kUninstallShortcutPrefix + appName);
    }
    shortcutFailures_ = shortcuts.Failures();
}

void InstallEngine::WriteUninstallLog(const std::wstring& folder) {
    const std::string log = UninstallLogText(uninstall_, folder);
    created_.WillWriteFile(folder + L"\\uninstall.log");
    framework::File::Create(folder + L"\\uninstall.log").Write(log.data(), log.size());
}

void InstallEngine::RemoveTempFiles() const {
    // Only the installer's own files: the folder may have been there
    // before, with someone else's files in it.
    for (size_t file = 0; file < kPackageFileNames.size(); ++file) {
        try {
            DownloadedPackage(settings_.TempDir, static_cast<PackageFile>(file)).Remove();
        } catch (const std::exception&) {
            // Whatever cannot be deleted stays; the product is installed.
        }
    }
    DeleteFileW(settings_.AppInfoFilePath().c_str());
    // Fails, and leaves the folder, while anything else is in it.
    RemoveDirectoryW(settings_.TempDir.c_str());
}

}  // namespace installer
