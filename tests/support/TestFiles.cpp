/*
 * Reads or replaces whole files through the framework's File type, and removes a folder tree depth
 * first, each child before its parent.
 */
#include "tests/support/TestFiles.h"

#include "framework/File.h"
#include "framework/UniqueHandle.h"

#include <windows.h>

namespace testing_support {

std::string ReadWholeFile(const std::wstring& path) {
    framework::File file = framework::File::OpenRead(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    // The buffer is sized from the file's size when it is opened, then filled in one read.
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.ReadExact(bytes.data(), bytes.size());
    return bytes;
}

void WriteWholeFile(const std::wstring& path, const std::string& bytes) {
    framework::File::Create(path).Write(bytes.data(), bytes.size());
}

void DeleteTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    framework::UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (find) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DeleteTree(child);
            } else {
                // Read-only is cleared first so DeleteFileW can remove the file; results go
                // unchecked, so whatever fails stays.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find.get(), &found));
    }
    // The search is closed before the folder itself goes; RemoveDirectoryW fails, unreported,
    // while anything is left in it.
    find.reset();
    RemoveDirectoryW(folder.c_str());
}

}  // namespace testing_support
