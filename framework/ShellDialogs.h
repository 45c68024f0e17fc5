#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace framework {

// The shell's folder browser in its new dialog style (resizable, with a
// "make new folder" button), from the desktop down, nothing preselected.
// Returns the chosen folder, or nothing when the user cancels or picks
// something that is not a file-system folder.
std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& caption);

}  // namespace framework
