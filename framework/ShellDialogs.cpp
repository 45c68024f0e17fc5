/*
 * Shows the shell folder browser and turns the chosen item list into a path.
 */
#include "framework/ShellDialogs.h"

#include <shlobj.h>

#include <memory>

namespace framework {
namespace {

struct ItemIdListDeleter {
    // The shell allocates the returned item list with the COM task allocator, so it is freed with
    // CoTaskMemFree.
    void operator()(ITEMIDLIST* list) const { CoTaskMemFree(list); }
};

}  // namespace

std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& caption) {
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.lpszTitle = caption.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    const std::unique_ptr<ITEMIDLIST, ItemIdListDeleter> chosen(SHBrowseForFolderW(&browse));
    if (!chosen) return std::nullopt;
    wchar_t path[MAX_PATH] = {};
    // A virtual item gives no path.
    if (!SHGetPathFromIDListW(chosen.get(), path)) return std::nullopt;
    return std::wstring(path);
}

}  // namespace framework
