/*
 * Checks that GetCachedFileVersionText returns stored texts while a file's size and write time
 * stay the same, and reads the file again once the write time changes. The fixture copies a system
 * library to the temporary folder. ChangeDescription then rewrites one letter of its description
 * in place and puts back the old write time, so only size and time decide whether the cache sees
 * the change. GetFileVersionText, reading the file directly, serves as the oracle.
 */
#include "crashreport/manager/EFileVersionCache.h"

#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace crashreport {
namespace {

std::vector<char> ReadAll(const std::wstring& name) {
    std::ifstream file(name.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::wstring& name, const std::vector<char>& bytes) {
    std::ofstream file(name.c_str(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

FILETIME WriteTimeOf(const std::wstring& name) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    // The call's result is not checked; on failure the zero-filled data gives a zero time.
    GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

void SetWriteTime(const std::wstring& name, const FILETIME& time) {
    // FILE_WRITE_ATTRIBUTES is enough to set times, and the null creation and access times are
    // left as they are.
    HANDLE file = CreateFileW(name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
}

// A copy of a system library whose description is then changed in place:
// the same size, and at first the same write time.
class CachedVersionTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        // The process id keeps copies made by concurrent test runs apart.
        copy_ = std::wstring(folder) + L"version-cache-" + std::to_wstring(GetCurrentProcessId()) + L".dll";
        const std::wstring original = framework::ModuleFileName(LoadLibraryW(L"comctl32.dll"));
        ASSERT_TRUE(CopyFileW(original.c_str(), copy_.c_str(), FALSE));
        name_ = framework::WideToCp936(copy_);
    }
    void TearDown() override { DeleteFileW(copy_.c_str()); }

    // Changes the first letter of the description, in its UTF-16 bytes in
    // the version resource, to `letter`; keeps the file's write time.
    void ChangeDescription(const std::string& description, wchar_t letter) {
        const std::wstring wide = framework::Cp936ToWide(description);
        std::vector<char> bytes = ReadAll(copy_);
        const auto* text = reinterpret_cast<const char*>(wide.data());
        // Only the first match is changed, and one letter replaces one letter, so the file size
        // stays the same.
        const auto found = std::search(bytes.begin(), bytes.end(), text, text + wide.size() * sizeof(wchar_t));
        ASSERT_NE(found, bytes.end());
        std::copy_n(reinterpret_cast<const char*>(&letter), sizeof(letter), found);
        const FILETIME time = WriteTimeOf(copy_);
        WriteAll(copy_, bytes);
        SetWriteTime(copy_, time);
    }

    std::wstring copy_;
    std::string name_;
};

TEST_F(CachedVersionTextTest, KeepsTheTextsWhileSizeAndTimeStayAndReadsThemAgainOnceTheTimeChanges) {
    const TFileVersionText first = GetCachedFileVersionText(name_);
    // At least two characters, so substr(1) below leaves a tail to compare.
    ASSERT_GE(first.Description.size(), 2u);
    EXPECT_EQ(first.Description, GetFileVersionText(name_).Description);
    EXPECT_EQ(first.Version, GetFileVersionText(name_).Version);

    ChangeDescription(first.Description, L'X');
    const std::string changed = "X" + first.Description.substr(1);
    ASSERT_EQ(GetFileVersionText(name_).Description, changed);
    EXPECT_EQ(GetCachedFileVersionText(name_).Description, first.Description) << "kept while size and time stay";

    FILETIME later = WriteTimeOf(copy_);
    // Adding 1 to the high word moves the time by 2^32 × 100 ns, about 429 seconds.
    later.dwHighDateTime += 1;
    SetWriteTime(copy_, later);
    EXPECT_EQ(GetCachedFileVersionText(name_).Description, changed) << "read again once the time changed";
}

}  // namespace
}  // namespace crashreport
