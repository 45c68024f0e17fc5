/*
 * Thin wrappers over Win32 attribute and module calls, plus path splitting done on the string
 * alone. ForceDirectories recurses towards the root, creating each missing parent before the
 * folder itself. ModuleFileName grows its buffer until the name fits. ExtractFilePath and
 * ExtractFileName both split at the last backslash, slash or colon.
 */
#include "framework/FileSystem.h"

#include <windows.h>

namespace framework {

bool FileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::wstring& path) {
    std::wstring folder = path;
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    // Trailing separators are trimmed first, so "C:\a\" and "C:\a" name the same folder. An empty
    // path, or one made only of separators, leaves nothing to create and fails.
    if (folder.empty()) return false;
    if (DirectoryExists(folder)) return true;
    const size_t slash = folder.find_last_of(L"\\/");
    // A drive root ("C:") or a bare name has no parent left to create.
    if (slash != std::wstring::npos && slash > 0 && folder[slash - 1] != L':' &&
        !ForceDirectories(folder.substr(0, slash))) {
        return false;
    }
    // CreateDirectoryW fails when another thread or process created the folder in the meantime,
    // and the second check counts that as success. A plain file of that name still fails.
    return CreateDirectoryW(folder.c_str(), nullptr) || DirectoryExists(folder);
}

std::wstring ModuleFileName(HMODULE module) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A name that does not fit is truncated and the full buffer size is returned, so a length
        // equal to the size means grow and retry: 260, then 520, then 1040. A failing call returns
        // 0, which gives an empty string.
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

HMODULE ModuleOfAddress(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

namespace {

// The colon lets a drive-relative path such as "C:b.exe" split after the drive.
constexpr wchar_t kPathDelimiters[] = L"\\/:";

}  // namespace

std::wstring ExtractFilePath(const std::wstring& path) {
    const size_t slash = path.find_last_of(kPathDelimiters);
    // A path without any delimiter has no folder part, so "b.exe" gives an empty string.
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring ExtractFileName(const std::wstring& path) {
    const size_t slash = path.find_last_of(kPathDelimiters);
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace framework
