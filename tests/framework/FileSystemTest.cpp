/*
 * Checks that paths split at the last backslash, slash or drive colon, and that an address is
 * matched to the loaded module whose image holds it.
 */
#include "framework/FileSystem.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

namespace framework {
namespace {

TEST(FileSystemTest, TheFileNameIsWhatFollowsTheLastDelimiter) {
    const struct {
        std::wstring path, folder, name;
    } cases[] = {
        {L"C:\\a\\b.exe", L"C:\\a\\", L"b.exe"},
        {L"C:/a/b.exe", L"C:/a/", L"b.exe"},
        {L"C:b.exe", L"C:", L"b.exe"},
        {L"b.exe", L"", L"b.exe"},
        {L"C:\\a\\", L"C:\\a\\", L""},
        {L"C:\\\u4E2D\u6587\\\u7A0B\u5E8F.exe", L"C:\\\u4E2D\u6587\\", L"\u7A0B\u5E8F.exe"},
    };
    // The folder keeps its trailing delimiter, so folder + name gives back the path. A path ending
    // in a delimiter has an empty name, and non-ASCII names split the same way.
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.path), c.folder) << c.name;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.name;
    }
}

TEST(FileSystemTest, AnAddressBelongsToTheModuleWhoseImageHoldsIt) {
    const HMODULE self = GetModuleHandleW(nullptr);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // The test binary's own code lies in its image and a kernel32 export in kernel32's, while heap
    // memory belongs to no module.
    EXPECT_EQ(ModuleOfAddress(reinterpret_cast<const void*>(&ModuleOfAddress)), self);
    EXPECT_EQ(ModuleOfAddress(reinterpret_cast<const void*>(GetProcAddress(kernel, "GetTickCount"))), kernel);
    const auto heap = std::make_unique<int>(0);
    EXPECT_EQ(ModuleOfAddress(heap.get()), nullptr);
    EXPECT_EQ(ModuleOfAddress(nullptr), self) << "as GetModuleHandleExW answers";
    // ModuleFileName gives a full path, so only its file name is compared.
    EXPECT_EQ(ExtractFileName(ModuleFileName(kernel)), L"kernel32.dll");
}

}  // namespace
}  // namespace framework
