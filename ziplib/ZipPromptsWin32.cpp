#include "framework/CodePage.h"
#include "ziplib/ZipPrompts.h"

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>

namespace ziplib {
namespace {

using framework::Cp936ToWide;
using framework::WideToCp936;

// Selects the start folder once the dialog is up. A Windows frame: it only
// sends a message and cannot throw.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) noexcept {
    if (message == BFFM_INITIALIZED && data != 0) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

class TSystemZipPrompts : public TZipPrompts {
public:
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override {
        return MessageBoxW(GetActiveWindow(), Cp936ToWide(text).c_str(), Cp936ToWide(caption).c_str(), flags);
    }

    std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                        const std::string& initialFolder) override {
        // "name|pattern|..." becomes the dialog's NUL-separated list.
        std::wstring filters = Cp936ToWide(filter);
        std::replace(filters.begin(), filters.end(), L'|', L'\0');
        filters.append(2, L'\0');
        const std::wstring wideTitle = Cp936ToWide(title);
        const std::wstring folder = Cp936ToWide(initialFolder);
        std::wstring file(32768, L'\0');
        OPENFILENAMEW dialog = {};
        dialog.lStructSize = sizeof(dialog);
        dialog.hwndOwner = GetActiveWindow();
        dialog.lpstrFilter = filters.c_str();
        dialog.nFilterIndex = 1;
        dialog.lpstrFile = file.data();
        dialog.nMaxFile = static_cast<DWORD>(file.size());
        dialog.lpstrInitialDir = folder.c_str();
        dialog.lpstrTitle = wideTitle.c_str();
        dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        if (!GetOpenFileNameW(&dialog)) return std::nullopt;
        file.resize(wcslen(file.c_str()));
        return WideToCp936(file);
    }

    std::optional<std::string> SelectFolder(const std::string& prompt, const std::string& initialFolder) override {
        const std::wstring widePrompt = Cp936ToWide(prompt);
        const std::wstring start = Cp936ToWide(initialFolder);
        BROWSEINFOW browse = {};
        browse.hwndOwner = GetActiveWindow();
        browse.lpszTitle = widePrompt.c_str();
        browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        browse.lpfn = BrowseCallback;
        browse.lParam = reinterpret_cast<LPARAM>(start.c_str());
        PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
        if (!chosen) return std::nullopt;
        wchar_t path[MAX_PATH] = {};
        const bool named = SHGetPathFromIDListW(chosen, path);
        CoTaskMemFree(chosen);
        if (!named) return std::nullopt;
        return WideToCp936(path);
    }
};

}  // namespace

TZipPrompts& SystemZipPrompts() {
    static TSystemZipPrompts prompts;
    return prompts;
}

}  // namespace ziplib
