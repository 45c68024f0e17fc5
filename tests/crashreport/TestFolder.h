#pragma once

#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"

#include <windows.h>

#include <string>

namespace crashreport::testing {

// A fresh folder under the temp folder, named per process (each test program
// runs in two locales at once), removed with its contents at the end.
class TestFolder {
public:
    explicit TestFolder(const std::wstring& name) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"aldenfor-" + name + L"-" + std::to_wstring(GetCurrentProcessId());
        Remove(path_);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TestFolder() { Remove(path_); }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::wstring& path() const { return path_; }
    // A path inside the folder, as the crash reporter's code page 936 text.
    std::string Cp936(const std::wstring& name = L"") const {
        return framework::WideToCp936(name.empty() ? path_ : path_ + L"\\" + name);
    }

    static void Remove(const std::wstring& folder) {
        WIN32_FIND_DATAW found;
        framework::UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &found));
        if (find) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring full = folder + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    Remove(full);
                } else {
                    SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(full.c_str());
                }
            } while (FindNextFileW(find.get(), &found));
        }
        find.reset();
        RemoveDirectoryW(folder.c_str());
    }

private:
    std::wstring path_;
};

inline void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    framework::UniqueFileHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Sets the file's last-write time to `local`, a local time.
inline bool SetLastWriteTime(const std::wstring& path, const SYSTEMTIME& local) {
    FILETIME localTime;
    FILETIME universal;
    framework::UniqueFileHandle file(
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return file && SystemTimeToFileTime(&local, &localTime) && LocalFileTimeToFileTime(&localTime, &universal) &&
           SetFileTime(file.get(), nullptr, nullptr, &universal);
}

}  // namespace crashreport::testing
