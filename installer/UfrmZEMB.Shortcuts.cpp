// The product's shortcuts on the desktop and in the start menu, recorded
// for the uninstaller as they are made.
#include "installer/UfrmZEMB.h"

#include "framework/CodePage.h"
#include "framework/FileSystem.h"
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

void TfrmZEMB::CreateShortcuts(const std::wstring& target, const std::wstring& name) {
    ShellLink link = LinkTo(target);
    if (settings_.AppInfoValues[AppEName].find("BRELTCCB") != std::string::npos) {
        link.IconFile = InstallFolder() + L"\\exe.ico";
    }

    const std::wstring desktopLink = ShellFolder(L"Desktop") + L"\\" + name + L".lnk";
    uninstallLists_.UninstallFiles.push_back(desktopLink);
    SaveShellLink(link, desktopLink);

    const std::wstring productFolder = StartMenuFolder();
    if (!framework::DirectoryExists(productFolder)) framework::ForceDirectories(productFolder);
    const std::wstring startMenuLink = productFolder + L"\\" + name + L".lnk";
    uninstallLists_.UninstallDirs.push_back(productFolder);
    uninstallLists_.UninstallFiles.push_back(startMenuLink);
    SaveShellLink(link, startMenuLink);
}

void TfrmZEMB::CreateUninstallShortcut(const std::wstring& target, const std::wstring& name) {
    const std::wstring linkFile = StartMenuFolder() + L"\\" + name + L".lnk";
    uninstallLists_.UninstallFiles.push_back(linkFile);
    SaveShellLink(LinkTo(target), linkFile);
}

}  // namespace installer
