/*
 * Gives each test its own temporary folder, cleared at the start and at the end, where the
 * installer is packed and run. Pack and AppendRaw both write setup.exe there, so the later call
 * replaces the earlier file. Start opens one output file on its first call and lets every started
 * process inherit it. The processes are kept in a list so that references handed out stay valid,
 * and Installer() is the latest. TearDown kills every process before the folder is deleted.
 */
#include "tests/e2e/InstallerFixture.h"

#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/Win32Error.h"
#include "tests/support/BuildFiles.h"

#include <windows.h>

namespace e2e {
namespace {

// Paths are resolved once, at static initialisation, from build-time names.
const std::wstring kInstaller = testing_support::BuildFile(ALDENFOR_INSTALLER_EXE);
const std::wstring kFaultsInstaller = testing_support::BuildFile(ALDENFOR_INSTALLER_FAULTS_EXE);
const std::wstring kPacker = testing_support::BuildFile(ALDENFOR_APPINFO_PACK_EXE);

}  // namespace

void InstallerTest::SetUp() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The temp path ends in a backslash, and the process id keeps runs of the same test apart:
    // temp "C:\T\", test "Foo" and id 42 give "C:\T\aldenfor-Foo-42".
    folder_ = std::wstring(temp) + L"aldenfor-" + framework::Utf8ToWide(test->name()) + L"-" +
              std::to_wstring(GetCurrentProcessId());
    // Clears what an earlier run with the same name and id left behind.
    DeleteTree(folder_);
    ASSERT_TRUE(framework::ForceDirectories(folder_));
}

void InstallerTest::TearDown() {
    // Killed first, so that no running installer still holds files that DeleteTree must remove.
    for (person::Process& process : processes_) process.Kill();
    output_.reset();
    DeleteTree(folder_);
}

std::wstring InstallerTest::Pack(const std::string& values, Build build) {
    const std::wstring valuesFile = folder_ + L"\\values.txt";
    const std::wstring packed = folder_ + L"\\setup.exe";
    const std::wstring& installer = build == Build::Shipped ? kInstaller : kFaultsInstaller;
    WriteWholeFile(valuesFile, values);
    const DWORD code =
        person::RunToEnd(kPacker, L"\"" + installer + L"\" \"" + valuesFile + L"\" \"" + packed + L"\"", 30s);
    EXPECT_EQ(code, 0u);
    return packed;
}

std::wstring InstallerTest::AppendRaw(const std::string& tail) {
    const std::wstring copy = folder_ + L"\\setup.exe";
    // Always the shipped build, appended to as raw bytes with no packing.
    WriteWholeFile(copy, ReadWholeFile(kInstaller) + tail);
    return copy;
}

person::Process& InstallerTest::Start(const std::wstring& program) {
    if (!output_) {
        // Inheritable, so started processes can write their standard output and error into it.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        // CREATE_ALWAYS empties the file on the first start only. FILE_APPEND_DATA makes each
        // process's writes land at the end instead of over another's.
        output_.reset(CreateFileW(OutputFile().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!output_) throw framework::Win32Error("CreateFileW", framework::WideToUtf8(OutputFile()));
    }
    // A std::list keeps the returned reference valid when more processes are pushed.
    processes_.push_back(person::Process::Start(program, {}, folder_, output_.get()));
    return processes_.back();
}

std::string InstallerTest::InstallerOutput() const {
    return output_ ? ReadWholeFile(OutputFile()) : std::string();
}

HWND InstallerTest::StartAndWaitForWindow(const std::wstring& program) {
    person::Process& installer = Start(program);
    HWND window = person::WaitForWindow(installer.Id(), kWindowCaption, kStartLimit);
    // The wait for idle lets the window paint. A null window is returned as it is.
    if (window) installer.WaitUntilIdle(5s);
    return window;
}

}  // namespace e2e
