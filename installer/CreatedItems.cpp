#include "installer/CreatedItems.h"

#include "framework/FileSystem.h"

#include <windows.h>

#include <algorithm>

namespace installer {
namespace {

// GetFileAttributesW does not follow a link or junction at the end of the
// path: whatever stands there, of any kind, counts.
bool AnythingAt(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring WithoutTrailingBackslash(std::wstring path) {
    while (path.size() > 3 && path.ends_with(L'\\')) path.pop_back();
    return path;
}

bool Recorded(const std::vector<std::wstring>& items, const std::wstring& path) {
    return std::any_of(items.begin(), items.end(), [&](const std::wstring& item) {
        return CompareStringOrdinal(item.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
}

void DeleteOwnFile(const std::wstring& file) {
    if (DeleteFileW(file.c_str())) return;
    // A read-only file of ours (an unpacked entry's attribute) goes too; a
    // link in its place is not followed to its target's attributes.
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(attributes & FILE_ATTRIBUTE_READONLY)) {
        return;
    }
    SetFileAttributesW(file.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // Failure leaves the file, and so its folder, in place.
    DeleteFileW(file.c_str());
}

}  // namespace

void CreatedItems::CreateFoldersLater(const std::wstring& folder) {
    std::vector<std::wstring> missing;
    for (std::wstring path = WithoutTrailingBackslash(folder); !path.empty() && !AnythingAt(path);) {
        missing.push_back(path);
        const size_t slash = path.find_last_of(L'\\');
        if (slash == std::wstring::npos || slash < 3) break;
        path.resize(slash);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!Recorded(folders_, *it)) folders_.push_back(*it);
    }
}

bool CreatedItems::CreateFolders(const std::wstring& folder) {
    CreateFoldersLater(folder);
    return framework::ForceDirectories(WithoutTrailingBackslash(folder));
}

void CreatedItems::WillWriteFile(const std::wstring& path) {
    if (AnythingAt(path)) return;
    const size_t slash = path.find_last_of(L'\\');
    if (slash != std::wstring::npos) CreateFoldersLater(path.substr(0, slash));
    files_.push_back(path);
}

void CreatedItems::RemoveAll() {
    // A folder of ours that has become a link or junction since leads
    // elsewhere: nothing is deleted through it.
    std::vector<std::wstring> redirected;
    for (const std::wstring& folder : folders_) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            redirected.push_back(folder + L"\\");
        }
    }
    for (const std::wstring& file : files_) {
        const bool throughLink = std::any_of(redirected.begin(), redirected.end(), [&](const std::wstring& folder) {
            return file.size() > folder.size() &&
                   CompareStringOrdinal(file.c_str(), static_cast<int>(folder.size()), folder.c_str(), -1, TRUE) ==
                       CSTR_EQUAL;
        });
        if (!throughLink) DeleteOwnFile(file);
    }
    // Parents were recorded before their children.
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
        // Fails, and leaves the folder, while anything is left in it.
        RemoveDirectoryW(it->c_str());
    }
    files_.clear();
    folders_.clear();
}

}  // namespace installer
