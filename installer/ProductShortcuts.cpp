/*
 * Builds the product's shortcuts from shell-link descriptions, saves each through SaveShellLink
 * and records what was saved in the shared uninstall lists. CreateShortcuts must run before
 * CreateUninstallShortcut, because only it makes the product's start-menu folder; the later call
 * only checks that the folder stands. A folder that cannot be made or a link the shell refuses
 * goes into failures_, and only the shortcut it concerns is lost, so a caller reads Failures()
 * after both calls.
 */
#include "installer/ProductShortcuts.h"

#include "framework/FileSystem.h"
#include "framework/Win32Error.h"
#include "installer/Texts.h"

namespace installer {
namespace {

// The working directory is the target's path as ExtractFilePath gives it. The icon is left unset
// for the caller to choose.
ShellLink LinkTo(const std::wstring& target) {
    ShellLink link;
    link.Target = target;
    link.WorkingDirectory = framework::ExtractFilePath(target);
    link.Description = texts::kShortcutDescription;
    return link;
}

}  // namespace

ShortcutFolders UsersShortcutFolders() { return {ShellFolder(L"Desktop"), ShellFolder(L"Start Menu")}; }

// productFolder_ is worked out once here. uninstall_ is held by reference, so the lists must
// outlive this object.
ProductShortcuts::ProductShortcuts(const ShortcutFolders& folders, const std::wstring& appName,
                                   UninstallLists& uninstall)
    : folders_(folders), productFolder_(folders.StartMenu + L"\\" + appName), uninstall_(uninstall) {}

void ProductShortcuts::Save(const ShellLink& link, const std::wstring& linkFile) {
    try {
        SaveShellLink(link, linkFile);
        // A link joins the uninstall list only after it was saved, so no file that was never
        // written is listed.
        uninstall_.UninstallFiles.push_back(linkFile);
    } catch (const framework::Win32Error& error) {
        // An empty FolderNotMade marks the shell's refusal, and the error code is kept for the
        // message.
        failures_.push_back({linkFile, {}, error.code()});
    }
}

void ProductShortcuts::CreateShortcuts(const std::wstring& target, const std::wstring& name,
                                       const std::optional<std::wstring>& iconFile) {
    ShellLink link = LinkTo(target);
    link.IconFile = iconFile;

    Save(link, folders_.Desktop + L"\\" + name + L".lnk");

    const std::wstring startMenuLink = productFolder_ + L"\\" + name + L".lnk";
    // The desktop link has already been tried, so a folder failure loses only the start-menu link.
    if (!framework::ForceDirectories(productFolder_)) {
        failures_.push_back({startMenuLink, productFolder_});
        return;
    }
    // The folder is listed before its link is saved, so it is listed even when the save below
    // fails.
    uninstall_.UninstallDirs.push_back(productFolder_);
    Save(link, startMenuLink);
}

void ProductShortcuts::CreateUninstallShortcut(const std::wstring& target, const std::wstring& name) {
    const std::wstring linkFile = productFolder_ + L"\\" + name + L".lnk";
    // CreateShortcuts has made the folder, or recorded why it could not.
    if (!framework::DirectoryExists(productFolder_)) {
        failures_.push_back({linkFile, productFolder_});
        return;
    }
    Save(LinkTo(target), linkFile);
}

}  // namespace installer
