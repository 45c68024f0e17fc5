#pragma once

#include <windows.h>

#include <string>
#include <vector>

// What the crash dialogs remember between runs in their INI file ("Ravelin.ini"
// beside the reporter's data unless a path is given): the detailed dialog's
// place and size with its details shown, the list pages' column widths and
// the user's e-mail address. A missing, unreadable or damaged value gives
// its default.
namespace crashreport {

// The detailed dialog's saved window, its height without the check-box area.
struct TDialogPosition {
    RECT Rect;
    UINT ShowCmd;
};

// The saved window; Left and Top default to centring it, with the check-box
// area's height, in `workArea`, and a window not wholly inside `workArea` is
// centred in it instead.
TDialogPosition LoadWindowPosition(const std::string& iniFile, const RECT& workArea, int checkAreaHeight);
// The show command always; the rectangle only when the window was last
// shown normally.
void SaveWindowPosition(const std::string& iniFile, const TDialogPosition& position);

enum class TDialogList { CallStack, Modules, Processes };

// The column widths of a list page, column 0 first.
std::vector<int> LoadColumnWidths(const std::string& iniFile, TDialogList list);
void SaveColumnWidths(const std::string& iniFile, TDialogList list, const std::vector<int>& widths);

std::string LoadUserEmail(const std::string& iniFile);
void SaveUserEmail(const std::string& iniFile, const std::string& email);

}  // namespace crashreport
