/*
 * Checks the file helpers of the crash report core against Windows itself. Folder lookups are
 * compared with what the shell reports, access probes are run on real files in a scratch
 * TestFolder, and timestamps are compared with values set through a test helper. The helpers take
 * and return code page 936 strings, so the tests build wide paths for the Windows calls and
 * convert them with TestFolder::Cp936 or WideToCp936 for the code under test. A second handle that
 * denies writers shows how the probes and INI reads behave on a locked file.
 */
#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreText.h"
#include "framework/CodePage.h"
#include "tests/crashreport/TestFolder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>
#include <shlobj.h>

namespace crashreport {
namespace {

using testing::TestFolder;
using testing::WriteWholeFile;

// Any attribute value other than INVALID_FILE_ATTRIBUTES counts, so this is true for files and
// folders alike; it is used to show that a probe left nothing behind.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Shares only reading, so while this handle lives any other open that asks for write access fails
// with a sharing violation; the UniqueFileHandle closes it when the test scope ends.
framework::UniqueFileHandle OpenDenyingWrite(const std::wstring& path) {
    return framework::UniqueFileHandle(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
}

TEST(FolderTest, DataFolderIsRavelinInTheProfile) {
    const std::string profile = GetProfileFolder();
    EXPECT_TRUE(IsDirectory(profile)) << profile;
    // The data folder is the profile path plus one backslash and a fixed subfolder, with no
    // trailing backslash.
    EXPECT_EQ(GetDataFolder(), profile + "\\Ravelin");
    EXPECT_TRUE(IsDirectory(GetWindowsFolder()));
}

// The shell is the oracle: the first answer is the shell's, the later ones
// the answer kept.
TEST(FolderTest, ProfileFolderIsTheShellsAnswerEveryTime) {
    wchar_t path[MAX_PATH];
    // With no token and flag 0 the shell gives the current user's profile path in wide characters;
    // converting it gives the form GetProfileFolder returns.
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, path)));
    const std::string shell = framework::WideToCp936(path);
    // Three calls, so that the first lookup and any answer kept from it are both compared.
    for (int ask = 0; ask < 3; ++ask) EXPECT_EQ(GetProfileFolder(), shell) << "asked " << ask + 1 << " times";
}

TEST(FileAccessTest, ProbesWithoutLeavingTraces) {
    TestFolder folder(L"access");
    const std::wstring existing = folder.path() + L"\\existing.txt";
    WriteWholeFile(existing, "data");
    // A name outside ASCII checks that the code page 936 path reaches the file system intact; this
    // file is never written.
    const std::string missing = folder.Cp936(L"\u65B0\u6587\u4EF6.txt");

    EXPECT_TRUE(CanReadFile(folder.Cp936(L"existing.txt")));
    EXPECT_TRUE(CanWriteFile(folder.Cp936(L"existing.txt")));
    EXPECT_TRUE(Exists(existing));
    EXPECT_FALSE(CanReadFile(missing));
    // A name that does not exist yet still counts as writable, and the Exists check below shows
    // that the probe leaves no file behind.
    EXPECT_TRUE(CanWriteFile(missing));
    EXPECT_FALSE(Exists(folder.path() + L"\\\u65B0\u6587\u4EF6.txt"));
    // A missing parent folder makes the name unwritable, since no file can be created there.
    EXPECT_FALSE(CanWriteFile(folder.Cp936(L"no-such-folder\\x.txt")));

    framework::UniqueFileHandle lock = OpenDenyingWrite(existing);
    ASSERT_TRUE(lock);
    // The lock shares reads, so reading still succeeds while the write probe fails on the sharing
    // violation.
    EXPECT_TRUE(CanReadFile(folder.Cp936(L"existing.txt")));
    EXPECT_FALSE(CanWriteFile(folder.Cp936(L"existing.txt")));

    // Cp936 with no argument gives the folder itself.
    EXPECT_TRUE(IsDirectory(folder.Cp936()));
    EXPECT_FALSE(IsDirectory(folder.Cp936(L"existing.txt")));
    EXPECT_FALSE(IsDirectory(folder.Cp936(L"missing")));
}

TEST(FileDateTimeTest, IsTheLocalLastWriteTime) {
    TestFolder folder(L"time");
    const std::wstring path = folder.path() + L"\\dated.txt";
    WriteWholeFile(path, "x");
    SYSTEMTIME time = {2021, 3, 0, 4, 5, 6, 7, 0};
    ASSERT_TRUE(testing::SetLastWriteTime(path, time));
    double expected = 0;
    time.wSecond = 6;  // DOS times count in 2-second steps
    // The expected result is an OLE automation date as a double, the form GetFileDateTime returns,
    // so EXPECT_DOUBLE_EQ is used for the comparison.
    SystemTimeToVariantTime(&time, &expected);
    EXPECT_DOUBLE_EQ(GetFileDateTime(folder.Cp936(L"dated.txt")), expected);
    // A missing file gives 0 rather than an error.
    EXPECT_EQ(GetFileDateTime(folder.Cp936(L"missing.txt")), 0);
}

TEST(ShortToLongFileNameTest, RebuildsTheLongNamesThatExist) {
    TestFolder folder(L"short");
    const std::wstring longFolder = folder.path() + L"\\A long folder name";
    CreateDirectoryW(longFolder.c_str(), nullptr);
    WriteWholeFile(longFolder + L"\\Another long file name.txt", "x");

    wchar_t shortPath[MAX_PATH];
    const DWORD length =
        GetShortPathNameW((longFolder + L"\\Another long file name.txt").c_str(), shortPath, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::string shortName = framework::WideToCp936(std::wstring(shortPath, length));
    // Without 8.3 name creation GetShortPathNameW hands back the long path, so with no tilde there
    // is nothing to rebuild.
    if (shortName.find('~') == std::string::npos) GTEST_SKIP() << "no short names on this file system";

    // Both the folder component and the file component are expanded back to their long names.
    EXPECT_EQ(ShortToLongFileName(shortName), folder.Cp936(L"A long folder name\\Another long file name.txt"));
    // The rest from the first missing component on stays as it is.
    const std::string shortFolder = ExtractFilePath(shortName);
    // ExtractFilePath keeps the trailing backslash, so the appended components join directly: the
    // existing folder is rebuilt, and both missing components stay short.
    EXPECT_EQ(ShortToLongFileName(shortFolder + "MISSIN~1\\X~1.TXT"),
              folder.Cp936(L"A long folder name\\MISSIN~1\\X~1.TXT"));
    // A path without a tilde comes back unchanged even though it does not exist.
    EXPECT_EQ(ShortToLongFileName("C:\\no tilde"), "C:\\no tilde");
}

TEST(ShortToLongFileNameTest, AMissingFirstComponentGivesTheFullPath) {
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    // A relative path whose first component is missing comes back prefixed with the current
    // directory and a single backslash.
    const std::string expected = IncludeTrailingBackslash(framework::WideToCp936(current)) + "NOSUCH~1\\A.TXT";
    EXPECT_EQ(ShortToLongFileName("NOSUCH~1\\A.TXT"), expected);
}

TEST(WritableFileNameTest, FallsBackToTheDataFolder) {
    TestFolder folder(L"writable");
    std::string usable = folder.Cp936(L"usable.log");
    // A usable name is accepted in place and left as given.
    EXPECT_TRUE(GetWritableFileName(usable, false, false));
    EXPECT_EQ(usable, folder.Cp936(L"usable.log"));

    // The process id keeps the fallback name unique to this run, because the name lands in the
    // shared data folder.
    const std::string baseName = "fallback-" + std::to_string(GetCurrentProcessId()) + ".log";
    std::string unusable = folder.Cp936(L"missing folder\\") + baseName;
    ASSERT_TRUE(GetWritableFileName(unusable, false, false));
    EXPECT_EQ(unusable, GetDataFolder() + "\\" + baseName);

    std::string inSubFolder = folder.Cp936(L"missing folder\\") + baseName;
    // With the second flag set, the fallback goes into the subfolder named in the expectation
    // inside the data folder.
    ASSERT_TRUE(GetWritableFileName(inSubFolder, true, false));
    EXPECT_EQ(inSubFolder, GetDataFolder() + "\\crashreport_core_tests\\" + baseName);

    // Reading needs an existing file: none of that name is in the data folder.
    std::string unreadable = folder.Cp936(L"missing folder\\") + baseName;
    // On failure false is returned and the name is left exactly as it was passed in.
    EXPECT_FALSE(GetWritableFileName(unreadable, false, true));
    EXPECT_EQ(unreadable, folder.Cp936(L"missing folder\\") + baseName);
}

TEST(IniFileTest, WritesAndReadsValues) {
    TestFolder folder(L"ini");
    const std::string ini = folder.Cp936(L"dialog.ini");
    // Before any write the file does not exist, so the default comes back.
    EXPECT_EQ(ReadIniString(ini, "Dialog", "Left", "7"), "7");
    WriteIniString(ini, "Dialog", "Left", "120");
    WriteIniString(ini, "Dialog", "Top", "80");
    EXPECT_EQ(ReadIniString(ini, "Dialog", "Left", "7"), "120");
    EXPECT_EQ(ReadIniString(ini, "Dialog", "Top", "7"), "80");
    // A section that is missing also gives the default.
    EXPECT_EQ(ReadIniString(ini, "Other", "Left", "d"), "d");
}

TEST(IniFileTest, ReadingNeedsNoWriteAccess) {
    TestFolder folder(L"ini-locked");
    const std::wstring path = folder.path() + L"\\locked.ini";
    WriteWholeFile(path, "[Dialog]\r\nLeft=120\r\n");
    framework::UniqueFileHandle lock = OpenDenyingWrite(path);
    ASSERT_TRUE(lock);
    // The lock denies writers, so a read that opened the file for writing would fail here.
    EXPECT_EQ(ReadIniString(folder.Cp936(L"locked.ini"), "Dialog", "Left", "7"), "120");
}

TEST(IniFileTest, ABareNameLivesInTheDataFolder) {
    // A bare name with no folder; the process id keeps it apart from other runs.
    const std::string name = "aldenfor-test-" + std::to_string(GetCurrentProcessId()) + ".ini";
    WriteIniString(name, "Dialog", "Width", "640");
    EXPECT_EQ(ReadIniString(name, "Dialog", "Width", "0"), "640");
    // The file is looked for in the data folder rather than the current directory, and is removed
    // afterwards.
    const std::wstring path = framework::Cp936ToWide(GetDataFolder() + "\\" + name);
    EXPECT_TRUE(Exists(path));
    DeleteFileW(path.c_str());
}

}  // namespace
}  // namespace crashreport
