#pragma once

#include <optional>
#include <string>

namespace installer {

// A folder of the current user's shell ("Desktop", "Start Menu"), as the
// "Shell Folders" key of the registry records it; empty when it is absent.
std::wstring ShellFolder(const wchar_t* name);

// What a shortcut (.lnk file) points at.
struct ShellLink {
    std::wstring Target;
    std::wstring WorkingDirectory;
    std::wstring Description;
    std::optional<std::wstring> IconFile;  // with icon index 0
};

// Saves a shortcut through the shell's link object, replacing any file
// there. Throws framework::Win32Error when the shell refuses it.
void SaveShellLink(const ShellLink& link, const std::wstring& linkFile);

}  // namespace installer
