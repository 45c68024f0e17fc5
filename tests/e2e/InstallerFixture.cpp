#include "tests/e2e/InstallerFixture.h"

#include "framework/File.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <windows.h>

namespace e2e {
namespace {

const std::wstring kInstaller = person::WindowsPath(ALDENFOR_INSTALLER_EXE);
const std::wstring kPacker = person::WindowsPath(ALDENFOR_APPINFO_PACK_EXE);

}  // namespace

std::string ReadFile(const std::wstring& path) {
    framework::File file = framework::File::OpenRead(path);
    std::string content(static_cast<size_t>(file.Size()), '\0');
    file.ReadExact(content.data(), content.size());
    return content;
}

void WriteFile(const std::wstring& path, const std::string& content) {
    framework::File::Create(path).Write(content.data(), content.size());
}

void DeleteTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DeleteTree(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

void InstallerTest::SetUp() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::wstring(temp) + L"aldenfor-" + framework::Utf8ToWide(test->name()) + L"-" +
              std::to_wstring(GetCurrentProcessId());
    DeleteTree(folder_);
    ASSERT_TRUE(framework::ForceDirectories(folder_));
}

void InstallerTest::TearDown() {
    for (person::Process& process : processes_) process.Kill();
    DeleteTree(folder_);
}

std::wstring InstallerTest::Pack(const std::string& values) {
    const std::wstring valuesFile = folder_ + L"\\values.txt";
    const std::wstring packed = folder_ + L"\\setup.exe";
    WriteFile(valuesFile, values);
    const DWORD code =
        person::RunToEnd(kPacker, L"\"" + kInstaller + L"\" \"" + valuesFile + L"\" \"" + packed + L"\"", 30s);
    EXPECT_EQ(code, 0u);
    return packed;
}

std::wstring InstallerTest::AppendRaw(const std::string& tail) {
    const std::wstring copy = folder_ + L"\\setup.exe";
    WriteFile(copy, ReadFile(kInstaller) + tail);
    return copy;
}

person::Process& InstallerTest::Start(const std::wstring& program) {
    processes_.push_back(person::Process::Start(program, {}, folder_));
    return processes_.back();
}

HWND InstallerTest::StartAndWaitForWindow(const std::wstring& program) {
    person::Process& installer = Start(program);
    HWND window = person::WaitForWindow(installer.Id(), kWindowCaption, kStartLimit);
    if (window) installer.WaitUntilIdle(5s);
    return window;
}

}  // namespace e2e
