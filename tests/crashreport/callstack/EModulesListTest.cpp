/*
 * Tests TRavelinModulesList lookups of module records, the resolving of code addresses through
 * GetAddressInfo, and LineOffsetInProcedure. The test program carries its own RVDATA, so
 * ResolvedHere's code resolves to a unit, procedure and line of this file, while kernel32.dll
 * serves as a module without data. ToolhelpModules gives a separate list of the loaded modules to
 * compare with what RefreshModulesList records.
 */
#include "crashreport/callstack/EAddressInfo.h"
#include "crashreport/callstack/EModulesList.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <algorithm>
#include <set>

using namespace crashreport;

namespace {

// A procedure of this file whose code the program's RVDATA describes.
__attribute__((noinline)) uint32_t ResolvedHere() {
    asm volatile("" ::: "memory");
    // Gives its own return address cut to 32 bits, so a caller gets an address inside the caller's
    // own code; taking &ResolvedHere instead gives its entry.
    return reinterpret_cast<uintptr_t>(__builtin_return_address(0));
}

HMODULE Self() { return GetModuleHandleW(nullptr); }

TEST(GetModuleInfo, ThisProgramCarriesItsDataAndResolvesItsOwnCode) {
    TRavelinModulesList modules;
    const std::shared_ptr<const TRavelinModuleInfo> info = modules.GetModuleInfo(Self());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Kind, TRavelinModuleKind::Executable);
    EXPECT_EQ(info->DataVersion, kRavelinDataVersion);
    EXPECT_TRUE(info->DebugData);
    EXPECT_TRUE(info->PasswordAccepted);
    EXPECT_NE(info->BuildTime, 0);

    // The entry of ResolvedHere, cut to 32 bits; one byte past it is inside the procedure's code.
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&ResolvedHere));
    TRavelinDebugInfo entry;
    // The thread ID 7 is only carried through into the entry.
    ASSERT_TRUE(GetAddressInfo(modules, address + 1, 7, entry, 0, 0));
    EXPECT_EQ(entry.Kind, TRavelinDebugKind::Line);
    EXPECT_TRUE(entry.UnitName.ends_with("EModulesListTest.cpp")) << entry.UnitName;
    EXPECT_EQ(entry.ProcedureName, "ResolvedHere");
    // The anonymous namespace this file puts ResolvedHere in reads back as the class name.
    EXPECT_EQ(entry.ClassName, "(anonymous namespace)");
    EXPECT_EQ(entry.ThreadID, 7u);
    EXPECT_GT(entry.Line, 10u);
}

TEST(GetModuleInfo, AWrongPasswordLeavesNamesEncipheredAndOptionsLoaded) {
    // The password callback gives every module the same wrong password.
    TRavelinModulesList modules([](const TRavelinModuleInfo&) { return std::string("not the password"); });
    const std::shared_ptr<const TRavelinModuleInfo> info = modules.GetModuleInfo(Self());
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->PasswordAccepted);
    EXPECT_EQ(info->Password, "not the password");
    ASSERT_TRUE(info->Options);
    // With the wrong password the options equal a default TRavelinOptionValues.
    EXPECT_EQ(info->Options->values(), TRavelinOptionValues());

    TRavelinDebugInfo entry;
    ASSERT_TRUE(GetAddressInfo(modules, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&ResolvedHere)) + 1, 0,
                               entry, 0, 0));
    EXPECT_EQ(entry.Kind, TRavelinDebugKind::Line);
    // Names that cannot be deciphered start with '?', and the unit name with "?p".
    EXPECT_EQ(entry.ProcedureName[0], '?');
    EXPECT_EQ(entry.UnitName.substr(0, 2), "?p");
}

TEST(GetModuleInfo, ASystemLibraryWithoutDataIsAModuleOnly) {
    TRavelinModulesList modules;
    const std::shared_ptr<const TRavelinModuleInfo> info = modules.GetModuleInfo(GetModuleHandleW(L"kernel32.dll"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Kind, TRavelinModuleKind::Library);
    EXPECT_FALSE(info->DebugData);
    EXPECT_EQ(info->DataVersion, kRavelinDataVersion);
    // A null handle, and an address such as 0x10 that lies outside every module, give no record.
    EXPECT_FALSE(modules.GetModuleInfo(nullptr));
    EXPECT_FALSE(modules.GetModuleInfoByAddr(reinterpret_cast<void*>(0x10)));
}

// Handles of all modules of this process as Toolhelp lists them; a failed snapshot makes
// Module32FirstW fail and gives an empty set.
std::set<HMODULE> ToolhelpModules() {
    std::set<HMODULE> modules;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    MODULEENTRY32W entry = {};
    // dwSize must be set before Module32FirstW or the call fails.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
        modules.insert(entry.hModule);
    }
    CloseHandle(snapshot);
    return modules;
}

TEST(RefreshModulesList, ListsWhatToolhelpListsSortedAndLoadsLightly) {
    TRavelinModulesList modules;
    modules.RefreshModulesList();
    std::vector<HMODULE> listed;
    for (size_t i = 0; i < modules.Count(); ++i) listed.push_back(modules.GetItem(i)->Handle);
    // The list is kept in ascending handle order.
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_EQ(std::set<HMODULE>(listed.begin(), listed.end()), ToolhelpModules());

    // Recorded during the enumeration: no kind, no debug data; the next
    // ordinary request rebuilds the record whole.
    const auto light = std::find_if(listed.begin(), listed.end(), [](HMODULE m) { return m == Self(); });
    ASSERT_NE(light, listed.end());
    // An index into listed is also an index into modules, since listed was filled in GetItem
    // order.
    const std::shared_ptr<const TRavelinModuleInfo> before = modules.GetItem(light - listed.begin());
    EXPECT_EQ(before->Kind, TRavelinModuleKind::NotLoaded);
    EXPECT_FALSE(before->DebugData);
    const std::shared_ptr<const TRavelinModuleInfo> after = modules.GetModuleInfo(Self());
    EXPECT_EQ(after->Kind, TRavelinModuleKind::Executable);
    EXPECT_TRUE(after->DebugData);
}

TEST(RefreshModulesList, StackEntriesKeepTheirModuleRecordsThroughARebuild) {
    TRavelinModulesList modules;
    TRavelinDebugInfo entry;
    // ResolvedHere's return address lies in this test's code, so the entry refers to the program's
    // own record.
    ASSERT_TRUE(GetAddressInfo(modules, ResolvedHere(), 0, entry, 0, 0));
    const TRavelinModuleInfo* record = entry.Module.get();
    // Clear and the rebuild drop the list's own references; entry.Module is a shared pointer, so
    // the record it holds stays alive and unchanged, still whole.
    modules.Clear();
    modules.RefreshModulesList();
    EXPECT_EQ(entry.Module.get(), record);
    EXPECT_EQ(entry.Module->Handle, Self());
    EXPECT_TRUE(entry.Module->DebugData);
}

TEST(LineOffsetInProcedure, TheFirstLineCountsOneLessWithoutAFramePrologue) {
    static const uint8_t gnu[] = {0x55, 0x89, 0xE5}, borland[] = {0x55, 0x8B, 0xEC}, pushEbx[] = {0x53},
                         other[] = {0x90, 0x90, 0x90};
    struct Case {
        const char* procedure;
        const void* code;
        uint32_t expected;
    } cases[] = {
        {"Run", gnu, 5}, {"Run", borland, 5}, {"Run", pushEbx, 5}, {"Run", other, 6},
        {"Initialization", other, 5}, {"Finalization", gnu, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        EXPECT_EQ(LineOffsetInProcedure(25, 20, c.procedure, c.code), c.expected);
    }
    // A line before the procedure's first line gives 0.
    EXPECT_EQ(LineOffsetInProcedure(10, 20, "Run", gnu), 0u);
}

}  // namespace
