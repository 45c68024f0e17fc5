#include "crashreport/manager/EFileVersion.h"

#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace crashreport {
namespace {

// A loaded module's texts come from its mapped version resource; the file's
// own, read apart, is the oracle, for libraries of the system and for the
// test program itself (whose file may have no version resource at all).
TEST(GetModuleVersionText, GivesWhatTheModulesFileGives) {
    for (const wchar_t* name : {L"kernel32.dll", L"version.dll", L"comctl32.dll", L"shell32.dll", L"ole32.dll"}) {
        SCOPED_TRACE(framework::WideToUtf8(name));
        const HMODULE module = LoadLibraryW(name);
        ASSERT_NE(module, nullptr);
        const std::string file = framework::WideToCp936(framework::ModuleFileName(module));
        const TFileVersionText fromFile = GetFileVersionText(file);
        const TFileVersionText fromImage = GetModuleVersionText(module, file);
        EXPECT_FALSE(fromFile.Version.empty());
        EXPECT_EQ(fromImage.Version, fromFile.Version);
        EXPECT_EQ(fromImage.Description, fromFile.Description);
    }
    const std::string program = framework::WideToCp936(framework::ModuleFileName(nullptr));
    const TFileVersionText own = GetModuleVersionText(GetModuleHandleW(nullptr), program);
    EXPECT_EQ(own.Version, GetFileVersionText(program).Version);
    EXPECT_EQ(own.Description, GetFileVersionText(program).Description);
}

}  // namespace
}  // namespace crashreport
