#pragma once

#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestZone.h"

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
        testing_support::DeleteTree(path_);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TestFolder() { testing_support::DeleteTree(path_); }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::wstring& path() const { return path_; }
    // A path inside the folder, as the crash reporter's code page 936 text.
    std::string Cp936(const std::wstring& name = L"") const {
        return framework::WideToCp936(name.empty() ? path_ : path_ + L"\\" + name);
    }

private:
    std::wstring path_;
};

using testing_support::WriteWholeFile;

// Sets the file's last-write time to `local`, a local time of the run's zone
// (converted by the zone's known offset, not by Windows).
inline bool SetLastWriteTime(const std::wstring& path, const SYSTEMTIME& local) {
    const FILETIME universal = testing_support::LocalToUtc(local);
    framework::UniqueFileHandle file(
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return file && SetFileTime(file.get(), nullptr, nullptr, &universal);
}

}  // namespace crashreport::testing
