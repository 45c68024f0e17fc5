/*
 * Checks the reporter's symbol lookups outside of a crash. It reads the installer program's RVDATA
 * resource, looks up framework handler symbols by id in this program's directory, and calls the
 * hook helpers with no replacement given.
 */
#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/callstack/ERVData.h"
#include "crashreport/callstack/ERVDataSymbols.h"
#include "tests/support/BuildFiles.h"

#include <gtest/gtest.h>

using namespace crashreport;

namespace {

TEST(InstallerRVData, TheInstallerCarriesItsDataWithTheFrameworkHandlersInItsDirectory) {
    // Loaded as a data file, so none of the installer's code runs and only its resources are read.
    HMODULE installer = LoadLibraryExW(testing_support::BuildFile(INSTALLER_PROGRAM).c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(installer, nullptr);
    const std::optional<TRVDataContents> contents = ReadRVDataResource(GetRVDataResource(installer), true);
    // Freed before any assertion, so a failing ASSERT_TRUE, which returns at once, cannot leave
    // the module loaded.
    FreeLibrary(installer);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->Version, kRavelinDataVersion);
    EXPECT_FALSE(contents->DebugData.empty());
    // Ids 0 and 1 must have non-zero handler offsets in the installer's data, while ids 2 and 255
    // give 0, the result for an id with no symbol.
    EXPECT_NE(FindRVDataSymbolOffset(contents->Symbols, 0), 0u);
    EXPECT_NE(FindRVDataSymbolOffset(contents->Symbols, 1), 0u);
    EXPECT_EQ(FindRVDataSymbolOffset(contents->Symbols, 2), 0u);
    EXPECT_EQ(FindRVDataSymbolOffset(contents->Symbols, 255), 0u);
}

TEST(FindRVDATASymbol, AnIdMissingFromThisProgramsDirectoryGivesNothing) {
    EXPECT_EQ(FindRVDATASymbol(0), nullptr);  // this test program has no framework application
    EXPECT_EQ(FindRVDATASymbol(255), nullptr);
}

TEST(HookModuleProcedure, WithoutAReplacementGivesTheExportOrNothing) {
    THookEngine engine;
    EXPECT_EQ(HookModuleProcedure(engine, nullptr, "kernel32.dll", "GetTickCount", nullptr),
              reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount")));
    EXPECT_EQ(HookModuleProcedure(engine, nullptr, "not-loaded-module.dll", "Anything", nullptr), nullptr);
    EXPECT_EQ(HookSymbolByID(engine, 7, reinterpret_cast<void*>(&GetTickCount)), nullptr);
}

}  // namespace
