/*
 * Implements SystemZipPrompts with the Windows message box, file-open dialog and folder browser,
 * converting code page 936 text to wide strings and back. user32 is bound in a function-local
 * static on the first prompt, while comdlg32 and shell32/ole32 are bound in statics inside
 * OpenFile and SelectFolder, so each library loads only when its dialog is first used. Each dialog
 * is owned by the calling thread's active window, and every caller shares one TSystemZipPrompts
 * object.
 */
#include "framework/CodePage.h"
#include "framework/SystemLibrary.h"
#include "ziplib/ZipPrompts.h"

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>

namespace ziplib {
namespace {

using framework::Cp936ToWide;
using framework::FindFunction;
using framework::LoadSystemLibrary;
using framework::WideToCp936;

// The dialogs' libraries are bound when a prompt is first shown, so that a
// program extracting without ever asking loads none of them (nor, under
// Wine, starts the window system for them).
struct TUser32 {
    TUser32() {
        const HMODULE module = LoadSystemLibrary(L"user32.dll");
        FindFunction(module, "GetActiveWindow", GetActiveWindow);
        FindFunction(module, "MessageBoxW", MessageBoxW);
        FindFunction(module, "SendMessageW", SendMessageW);
    }
    decltype(&::GetActiveWindow) GetActiveWindow;
    decltype(&::MessageBoxW) MessageBoxW;
    decltype(&::SendMessageW) SendMessageW;
};

struct TFileDialogs {
    TFileDialogs() { FindFunction(LoadSystemLibrary(L"comdlg32.dll"), "GetOpenFileNameW", GetOpenFileNameW); }
    decltype(&::GetOpenFileNameW) GetOpenFileNameW;
};

struct TFolderDialogs {
    TFolderDialogs() {
        const HMODULE shell = LoadSystemLibrary(L"shell32.dll");
        FindFunction(shell, "SHBrowseForFolderW", SHBrowseForFolderW);
        FindFunction(shell, "SHGetPathFromIDListW", SHGetPathFromIDListW);
        FindFunction(LoadSystemLibrary(L"ole32.dll"), "CoTaskMemFree", CoTaskMemFree);
    }
    decltype(&::SHBrowseForFolderW) SHBrowseForFolderW;
    decltype(&::SHGetPathFromIDListW) SHGetPathFromIDListW;
    decltype(&::CoTaskMemFree) CoTaskMemFree;
};

// A function-local static, so binding happens on the first call and C++ makes that one-time
// initialisation thread-safe.
const TUser32& User32() {
    static const TUser32 bound;
    return bound;
}

// Selects the start folder once the dialog is up. A Windows frame: it only
// sends a message and cannot throw (user32 is bound before the dialog opens).
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) noexcept {
    // BFFM_INITIALIZED comes once the dialog exists; `data` is the wide start folder set as lParam
    // in SelectFolder, still alive because SHBrowseForFolderW returns before it is destroyed, and
    // TRUE tells the dialog that lParam is a path rather than an ID list.
    if (message == BFFM_INITIALIZED && data != 0) User32().SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

class TSystemZipPrompts : public TZipPrompts {
public:
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override {
        const TUser32& user32 = User32();
        return user32.MessageBoxW(user32.GetActiveWindow(), Cp936ToWide(text).c_str(), Cp936ToWide(caption).c_str(),
                                  flags);
    }

    std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                        const std::string& initialFolder) override {
        static const TFileDialogs dialogs;
        // "name|pattern|..." becomes the dialog's NUL-separated list.
        std::wstring filters = Cp936ToWide(filter);
        // With its pipes turned into NULs, "Zip|*.zip" becomes "Zip\0*.zip"; the two NULs added
        // next end the list with the double NUL that OPENFILENAMEW requires.
        std::replace(filters.begin(), filters.end(), L'|', L'\0');
        filters.append(2, L'\0');
        const std::wstring wideTitle = Cp936ToWide(title);
        const std::wstring folder = Cp936ToWide(initialFolder);
        // The chosen path is written into this zero-filled buffer, and nMaxFile tells the dialog
        // its size in characters.
        std::wstring file(32768, L'\0');
        OPENFILENAMEW dialog = {};
        dialog.lStructSize = sizeof(dialog);
        dialog.hwndOwner = User32().GetActiveWindow();
        dialog.lpstrFilter = filters.c_str();
        // Index 1 selects the first name/pattern pair of the filter.
        dialog.nFilterIndex = 1;
        dialog.lpstrFile = file.data();
        dialog.nMaxFile = static_cast<DWORD>(file.size());
        dialog.lpstrInitialDir = folder.c_str();
        dialog.lpstrTitle = wideTitle.c_str();
        // Only existing files in existing folders can be chosen, and the read-only check box is
        // hidden.
        dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        // A cancel and a failed dialog both return false here, so both give nothing.
        if (!dialogs.GetOpenFileNameW(&dialog)) return std::nullopt;
        // Cuts the buffer back to the path before its first NUL.
        file.resize(wcslen(file.c_str()));
        return WideToCp936(file);
    }

    std::optional<std::string> SelectFolder(const std::string& prompt, const std::string& initialFolder) override {
        static const TFolderDialogs dialogs;
        const std::wstring widePrompt = Cp936ToWide(prompt);
        const std::wstring start = Cp936ToWide(initialFolder);
        BROWSEINFOW browse = {};
        browse.hwndOwner = User32().GetActiveWindow();
        browse.lpszTitle = widePrompt.c_str();
        // Only file-system folders can be picked, and the new dialog style supplies the new-folder
        // button.
        browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        browse.lpfn = BrowseCallback;
        browse.lParam = reinterpret_cast<LPARAM>(start.c_str());
        // The returned ID list is allocated by the shell; it is freed with CoTaskMemFree below
        // whether or not a path can be taken from it.
        PIDLIST_ABSOLUTE chosen = dialogs.SHBrowseForFolderW(&browse);
        if (!chosen) return std::nullopt;
        wchar_t path[MAX_PATH] = {};
        // False for a chosen item without a file-system path; the path must fit in MAX_PATH
        // characters.
        const bool named = dialogs.SHGetPathFromIDListW(chosen, path);
        dialogs.CoTaskMemFree(chosen);
        if (!named) return std::nullopt;
        return WideToCp936(path);
    }
};

}  // namespace

// One static object shared by all callers; it holds no state of its own.
TZipPrompts& SystemZipPrompts() {
    static TSystemZipPrompts prompts;
    return prompts;
}

}  // namespace ziplib
