/*
 * Checks CreateDebugInfoSource end to end. Copies of the fixture library are loaded from a
 * per-process temporary folder, with map, TD32 or binary debug files written beside them under the
 * same base name. The kind of source chosen is read back through dynamic_cast. The fixture class
 * records every file and module it makes so TearDown can free the libraries before deleting the
 * files and the folder.
 */
#include "crashreport/debuginfo/EDebug.h"

#include "tests/crashreport/debuginfo/DebugFixtures.h"
#include "tests/support/BuildFiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace crashreport {
namespace {

using namespace fixtures;

// The text's bytes without a terminating zero, used as a sibling file's content.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Copies of the fixture library, each with its own debug files, in a folder
// of this process.
class DebugInfoSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        // The process ID in the folder name keeps test programs running side by side apart.
        // CreateDirectoryW's result is ignored, so a folder that already exists is simply reused.
        folder_ = std::wstring(temp) + L"crashreport-debuginfo-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(folder_.c_str(), nullptr);
    }

    void TearDown() override {
        // Libraries are freed first because a loaded DLL's file cannot be deleted, and the folder
        // can only be removed once it is empty.
        for (HMODULE module : modules_) FreeLibrary(module);
        for (const std::wstring& file : files_) DeleteFileW(file.c_str());
        RemoveDirectoryW(folder_.c_str());
    }

    // Loads a copy of the library named `name`.dll with the files `name` +
    // extension beside it.
    HMODULE LoadCopy(const std::wstring& name, const std::map<std::wstring, std::vector<uint8_t>>& siblings) {
        const std::wstring library = folder_ + name + L".dll";
        // FALSE lets the copy overwrite a library of the same name already in the folder.
        EXPECT_TRUE(CopyFileW(testing_support::BuildFile(DEBUGINFO_FIXTURE_LIBRARY).c_str(), library.c_str(), FALSE));
        files_.push_back(library);
        for (const auto& [extension, bytes] : siblings) {
            const std::wstring path = folder_ + name + extension;
            HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            EXPECT_NE(file, INVALID_HANDLE_VALUE);
            DWORD written;
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(file);
            files_.push_back(path);
        }
        // The library is loaded only after its sibling files are written, so they are in place
        // when the source is created from the module.
        HMODULE module = LoadLibraryW(library.c_str());
        EXPECT_NE(module, nullptr);
        modules_.push_back(module);
        return module;
    }

    // Everything LoadCopy made is recorded here so TearDown can undo it, even after an expectation
    // failed partway through.
    std::wstring folder_;
    std::vector<std::wstring> files_;
    std::vector<HMODULE> modules_;
};

std::string DamagedMap() {
    std::string map = kFixtureMap;
    // Makes the .map present but unusable, through an offset that is not hexadecimal, which the
    // map scanner refuses.
    return map.replace(map.find("0001:00000100"), 13, "0001:0000ZZ00");
}

TEST_F(DebugInfoSourceTest, TakesTheFirstUsableKindBesideTheModule) {
    std::vector<uint8_t> damagedTD32 = BuildTD32(FixtureSubsections());
    damagedTD32[4] = 0xFF;  // directory offset past the end
    // A map wins over binary data when both are usable. A damaged map or TD32 file gives way to
    // the .jdbg beside it, whose procedure names come back undotted.
    const struct {
        const wchar_t* name;
        std::map<std::wstring, std::vector<uint8_t>> files;
        const char* kind;
        uint32_t offset;
        const char* procedure;
        uint32_t line;
    } cases[] = {
        {L"Mapped", {{L".map", Bytes(kFixtureMap)}}, "map", 0x1024, "Unit1.TForm1.Button1Click", 35},
        {L"Tds", {{L".tds", BuildTD32(FixtureSubsections())}}, "TD32", 0x118, "System.TObject.Free", 201},
        {L"Jdbg", {{L".jdbg", BuildBinaryData().bytes}}, "binary", 0x1024, "TForm1.Button1Click", 35},
        {L"MapFirst", {{L".map", Bytes(kFixtureMap)}, {L".jdbg", BuildBinaryData().bytes}}, "map", 0x118,
         "System.TObject.Free", 201},
        {L"DamagedMap", {{L".map", Bytes(DamagedMap())}, {L".jdbg", BuildBinaryData().bytes}}, "binary", 0x118,
         "TObject.Free", 201},
        {L"DamagedTds", {{L".tds", damagedTD32}, {L".jdbg", BuildBinaryData().bytes}}, "binary", 0x1214,
         "@Helper_2", 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const HMODULE module = LoadCopy(c.name, c.files);
        std::unique_ptr<TRVDebugInfoSource> source;
        CreateDebugInfoSource(module, source);
        ASSERT_NE(source, nullptr);
        // The source's class shows which kind was chosen; anything neither map nor TD32 counts as
        // binary.
        const std::string kind = dynamic_cast<TRVDebugInfoMap*>(source.get())    ? "map"
                                 : dynamic_cast<TRVDebugInfoTD32*>(source.get()) ? "TD32"
                                                                                 : "binary";
        EXPECT_EQ(kind, c.kind);
        // Fixture offsets count from 0x1000 past the module base, so offset 0x1024 is looked up at
        // base + 0x1000 + 0x1024.
        const uintptr_t address = reinterpret_cast<uintptr_t>(module) + 0x1000 + c.offset;
        TRVLocationInfo info;
        ASSERT_TRUE(source->GetLocation(address, info));
        EXPECT_EQ(info.Address, address);
        // DebugInfo must point back at the source that answered the lookup.
        EXPECT_EQ(info.DebugInfo, source.get());
        EXPECT_EQ(info.ProcedureName, c.procedure);
        EXPECT_EQ(info.LineNumber, c.line);
    }
}

TEST_F(DebugInfoSourceTest, AModuleWithoutDebugDataGetsNoSource) {
    std::vector<uint8_t> wrongChecksum = BuildBinaryData().bytes;
    // Flipping one checksum bit makes otherwise good binary data unusable, so neither of
    // OnlyDamaged's two files yields a source.
    wrongChecksum[kChecksumAt] ^= 1;
    const struct {
        const wchar_t* name;
        std::map<std::wstring, std::vector<uint8_t>> files;
    } cases[] = {
        {L"Plain", {}},
        {L"OnlyDamaged", {{L".map", Bytes(DamagedMap())}, {L".jdbg", wrongChecksum}}},
    };
    for (const auto& c : cases) {
        const HMODULE module = LoadCopy(c.name, c.files);
        std::unique_ptr<TRVDebugInfoSource> source;
        CreateDebugInfoSource(module, source);
        EXPECT_EQ(source, nullptr);
    }
    // The running program's own module has no debug files beside it either, so it too must get no
    // source.
    EXPECT_EQ([] {
        std::unique_ptr<TRVDebugInfoSource> source;
        CreateDebugInfoSource(GetModuleHandleW(nullptr), source);
        return source.get();
    }(), nullptr) << "this program ships none";
}

TEST_F(DebugInfoSourceTest, KeepsASourceAlreadyThere) {
    const HMODULE module = LoadCopy(L"Kept", {{L".map", Bytes(kFixtureMap)}});
    auto existing = std::make_unique<TRVDebugInfoJedy>(module);
    TRVDebugInfoSource* const kept = existing.get();
    std::unique_ptr<TRVDebugInfoSource> source = std::move(existing);
    // Even with a usable .map beside the module, a source already in the pointer stays. The object
    // is compared by address, not by kind.
    CreateDebugInfoSource(module, source);
    EXPECT_EQ(source.get(), kept);
}

}  // namespace
}  // namespace crashreport
