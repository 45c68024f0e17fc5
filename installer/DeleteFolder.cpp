#include "installer/DeleteFolder.h"

#include "framework/UniqueHandle.h"

#include <windows.h>

namespace installer {
namespace {

constexpr DWORD kVolumeLabel = 0x8;
// FILE_ATTRIBUTE_NORMAL is the mark of a file without attributes, so it
// counts as nothing beyond the others.
constexpr DWORD kDeletableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                       kVolumeLabel | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE |
                                       FILE_ATTRIBUTE_NORMAL;

}  // namespace

void DeleteFolder(const std::wstring& folder) {
    const std::wstring prefix = folder.ends_with(L'\\') ? folder : folder + L'\\';
    WIN32_FIND_DATAW entry;
    {
        framework::UniqueFindHandle find(FindFirstFileW((prefix + L"*.*").c_str(), &entry));
        if (find) {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring path = prefix + name;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    DeleteFolder(path);
                } else if ((entry.dwFileAttributes & ~kDeletableAttributes) == 0) {
                    // A file that cannot be deleted stays; so does its folder.
                    DeleteFileW(path.c_str());
                }
            } while (FindNextFileW(find.get(), &entry));
        }
    }
    // Fails while anything is left in the folder, which then stays.
    RemoveDirectoryW(prefix.c_str());
}

}  // namespace installer
