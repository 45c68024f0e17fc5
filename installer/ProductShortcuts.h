#pragma once

#include "installer/ShellLinks.h"
#include "installer/UninstallLog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace installer {

// Where the shortcuts go: the user's desktop and start menu.
struct ShortcutFolders {
    std::wstring Desktop;
    std::wstring StartMenu;
};
// The current user's, as the shell's "Shell Folders" record them.
ShortcutFolders UsersShortcutFolders();

// A shortcut that could not be made: the folder it goes into could not be
// made, or the shell refused to save it.
struct ShortcutFailure {
    std::wstring LinkFile;
    std::wstring FolderNotMade;  // empty when the shell refused the shortcut
    uint32_t SaveError = 0;      // the shell's error, when it refused
};

// The product's shortcuts: on the desktop and in the product's start-menu
// folder (named after the product), and the uninstaller's in that folder.
// Each is recorded in the uninstall lists once it is saved, the folder once
// it stands. One that cannot be made takes nothing else with it (the
// product works without it): it is recorded as a failure instead.
class ProductShortcuts {
public:
    ProductShortcuts(const ShortcutFolders& folders, const std::wstring& appName, UninstallLists& uninstall);

    // The product's two shortcuts to `target`, named `name`, with the icon
    // of `iconFile` (index 0) when given.
    void CreateShortcuts(const std::wstring& target, const std::wstring& name,
                         const std::optional<std::wstring>& iconFile);
    // The uninstaller's, in the folder that CreateShortcuts made.
    void CreateUninstallShortcut(const std::wstring& target, const std::wstring& name);

    const std::vector<ShortcutFailure>& Failures() const { return failures_; }

private:
    void Save(const ShellLink& link, const std::wstring& linkFile);

    ShortcutFolders folders_;
    std::wstring productFolder_;
    UninstallLists& uninstall_;
    std::vector<ShortcutFailure> failures_;
};

}  // namespace installer
