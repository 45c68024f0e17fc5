#pragma once

#include "framework/XmlDocument.h"
#include "installer/CreatedItems.h"
#include "installer/InstallWindow.h"
#include "installer/InstallerSettings.h"
#include "installer/ProductShortcuts.h"
#include "installer/UninstallLog.h"
#include "ziplib/ArcZip.h"

#include <string>
#include <vector>

namespace installer {

// The install step, without a window: once every package is in the temp
// folder it checks their sizes, unpacks and copies them into the install
// folder, writes the product identity into the product database, makes the
// shortcuts and writes uninstall.log. It shows its stages, failures and
// questions through `window`, and runs on the main thread.
//
// Nothing half-done passes for installed: a package that cannot be
// unpacked stops the step (and goes, unless the disk was full, so that the
// next run fetches it again); a database that cannot be written takes away
// everything the installation made (`created`, where the wizard has
// recorded the install folder if it made it), and nothing else.
class InstallEngine {
public:
    // `zip` is the window's zip component. The settings (temp folder,
    // edition, package sizes) and the configuration document, whose stored
    // texts go into the database, are read as they are when the step runs.
    InstallEngine(InstallWindow& window, ziplib::TArcZip& zip, CreatedItems& created,
                  const InstallerSettings& settings, const framework::TXMLDocument& configuration);

    // Installs into `folder` (no trailing backslash), the shortcuts into
    // `shortcutFolders`. True when the product is installed; the window
    // then shows the last stages and the finished page, and RemoveTempFiles
    // follows. False once the failure has been shown.
    bool InstallFiles(const std::wstring& folder, const ShortcutFolders& shortcutFolders);
    // Removes the installer's own files from the temp folder, and the
    // folder itself when nothing else is left in it; what cannot be removed
    // stays.
    void RemoveTempFiles() const;

    // What the last run recorded for uninstall.log, and the shortcuts it
    // could not make.
    const UninstallLists& Uninstall() const { return uninstall_; }
    const std::vector<ShortcutFailure>& ShortcutFailures() const { return shortcutFailures_; }

private:
    std::wstring TempFile(PackageFile file) const;
    bool DownloadedSizesMatch();
    void MakeProductFolders(const std::wstring& folder);
    // False once a package that could not be unpacked has been reported.
    bool UnpackPackages(const std::wstring& folder);
    void CopyPackageFiles(const std::wstring& folder);
    void MakeShortcuts(const std::wstring& folder, const ShortcutFolders& shortcutFolders);
    void WriteUninstallLog(const std::wstring& folder);

    InstallWindow& window_;
    ziplib::TArcZip& zip_;
    CreatedItems& created_;
    const InstallerSettings& settings_;
    const framework::TXMLDocument& configuration_;
    UninstallLists uninstall_;
    std::vector<ShortcutFailure> shortcutFailures_;
};

}  // namespace installer
