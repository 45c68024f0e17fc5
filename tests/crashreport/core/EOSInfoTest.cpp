/*
 * Checks the operating-system queries against the machine the tests run on. The version is
 * compared with the numbers the kernel keeps in its shared page. The module and handle checks must
 * accept live objects and reject closed or made-up ones. The stack, temp-folder and name queries
 * must give plausible values.
 */
#include "crashreport/core/EOSInfo.h"

#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

TEST(OSInfoTest, VersionIsTheTrueOne) {
    // The kernel's shared page holds the version every process runs under,
    // whatever GetVersionEx tells a program without a manifest.
    const auto major = *reinterpret_cast<const volatile ULONG*>(0x7FFE026C);
    const auto minor = *reinterpret_cast<const volatile ULONG*>(0x7FFE0270);
    // Each field must equal the shared-page number, so CurrentOSVersion must report the real
    // version even in a test program without a manifest.
    const TOSVersion version = CurrentOSVersion();
    EXPECT_EQ(version.platform, TOSVersion::Platform::NT);
    EXPECT_EQ(version.major, major);
    EXPECT_EQ(version.minor, minor);
    // These three expectations assume the tests run on Vista or a later NT.
    EXPECT_TRUE(IsWindowsVistaOrLater());
    EXPECT_FALSE(IsWindowsNT4());
    EXPECT_FALSE(IsWindows95());
    EXPECT_EQ(GetOSName(), GetOSName(version));
    EXPECT_EQ(GetOSBuild(), std::to_string(version.build));
}

TEST(OSInfoTest, ModulesAndHandles) {
    EXPECT_EQ(framework::Cp936ToWide(GetModuleName(nullptr)), framework::ModuleFileName());
    EXPECT_TRUE(IsModuleHandle(GetModuleHandleW(L"kernel32.dll")));
    // The test expects 0x10000 not to be the base of any loaded module.
    EXPECT_FALSE(IsModuleHandle(reinterpret_cast<HMODULE>(0x10000)));

    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(IsValidHandle(event));
    CloseHandle(event);
    // The same value is expected to fail once closed, so a handle that is only non-null does not
    // count as valid.
    EXPECT_FALSE(IsValidHandle(event));
    EXPECT_FALSE(IsValidHandle(nullptr));
}

TEST(OSInfoTest, StackAndNames) {
    const int local = 0;
    const auto* base = static_cast<const char*>(GetStackBase());
    const auto* pointer = static_cast<const char*>(GetStackPointer());
    EXPECT_LT(reinterpret_cast<const char*>(&local), base);
    EXPECT_LT(pointer, base);
    // The stack grows down, and the test's frame is expected to sit within 64 KiB of the base.
    EXPECT_LT(base - pointer, 64 * 1024);  // near the top of a shallow stack

    EXPECT_TRUE(GetTempDir().ends_with("\\"));
    EXPECT_FALSE(GetComputerNameStr().empty());
    EXPECT_FALSE(GetUserNameStr().empty());
}

}  // namespace
}  // namespace crashreport
