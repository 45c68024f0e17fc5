// The product's shortcuts on the desktop and in the start menu, recorded
// for the uninstaller as they are made. One that cannot be made takes
// nothing else with it: the product works without it.
#include "installer/UfrmZEMB.h"

#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/Win32Error.h"
#include "installer/ShellLinks.h"
#include "installer/Texts.h"

namespace installer {
namespace {

ShellLink LinkTo(const std::wstring& target) {
    ShellLink link;
    link.Target = target;
    link.WorkingDirectory = framework::ExtractFilePath(target);
    link.Description = texts::kShortcutDescription;
    return link;
}

}  // namespace

std::wstring TfrmZEMB::StartMenuFolder() const {
    return ShellFolder(L"Start Menu") + L"\\" + framework::Cp936ToWide(settings_.AppInfoValues[AppName]);
}

void TfrmZEMB::SaveShortcut(const ShellLink& link, const std::wstring& linkFile) {
    try {
        SaveShellLink(link, linkFile);
        uninstallLists_.UninstallFiles.push_back(linkFile);
    } catch (const framework::Win32Error& error) {
        shortcutFailures_ += texts::ShortcutLine(linkFile, texts::ShortcutNotSaved(error.code()));
    }
}

void TfrmZEMB::CreateShortcuts(const std::wstring& target, const std::wstring& name) {
    ShellLink link = LinkTo(target);
    if (settings_.AppInfoValues[AppEName].find("BRELTCCB") != std::string::npos) {
        link.IconFile = InstallFolder() + L"\\exe.ico";
    }

    SaveShortcut(link, ShellFolder(L"Desktop") + L"\\" + name + L".lnk");

    const std::wstring productFolder = StartMenuFolder();
    const std::wstring startMenuLink = productFolder + L"\\" + name + L".lnk";
    if (!framework::ForceDirectories(productFolder)) {
        shortcutFailures_ += texts::ShortcutLine(startMenuLink, texts::FolderNotMade(productFolder));
        return;
    }
    uninstallLists_.UninstallDirs.push_back(productFolder);
    SaveShortcut(link, startMenuLink);
}

void TfrmZEMB::CreateUninstallShortcut(const std::wstring& target, const std::wstring& name) {
    const std::wstring productFolder = StartMenuFolder();
    const std::wstring linkFile = productFolder + L"\\" + name + L".lnk";
    // CreateShortcuts has made the folder, or said why it could not.
    if (!framework::DirectoryExists(productFolder)) {
        shortcutFailures_ += texts::ShortcutLine(linkFile, texts::FolderNotMade(productFolder));
        return;
    }
    SaveShortcut(LinkTo(target), linkFile);
}

}  // namespace installer
