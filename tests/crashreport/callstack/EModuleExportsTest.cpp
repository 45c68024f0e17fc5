/*
 * Tests reading a module's export table into a list sorted by address and using it to name
 * addresses. ReadModuleExports gives each named export its address and a code size that ends at
 * its first return byte or where the next export starts, and FindFunctionAt maps an address back
 * into that list. A crafted-DLL test writes images with thousands of exports, aliases and
 * too-large name counts, loads them and compares the sizes. GetAddressInfo and GetModuleInfo tests
 * check that a module without debug data is named from its exports, that its description and
 * version are read, and that another module's options come from the shared copy StoreSharedOptions
 * wrote.
 */
#include "crashreport/callstack/EAddressInfo.h"
#include "crashreport/callstack/EModuleExports.h"
#include "crashreport/core/ESharedOptions.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/crashreport/callstack/CraftedDll.h"
#include "tests/support/BuildFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace crashreport;

namespace {

class LoadedLibrary {
public:
    // The handle is null if loading fails, which each test asserts before use.
    explicit LoadedLibrary(const char* path) : module_(LoadLibraryW(testing_support::BuildFile(path).c_str())) {}
    ~LoadedLibrary() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }
    uint32_t Export(const char* name) const {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

// Linear search by name; null when no export has it.
const TRavelinFunctionInfo* Named(const TRavelinFunctionsList& list, const std::string& name) {
    for (const auto& f : list) {
        if (f->Name == name) return f.get();
    }
    return nullptr;
}

// A mangled member name, which GetAddressInfo is expected to split into class "exportprobe::Probe"
// and procedure "Run".
constexpr char kMemberName[] = "_ZN11exportprobe5Probe3RunEi";

TEST(ReadModuleExports, EveryNamedExportSortedWithItsAddressAndCodeSize) {
    const LoadedLibrary library(EXPORTS_LIBRARY);
    ASSERT_NE(library.get(), nullptr);
    const TRavelinFunctionsList functions = ReadModuleExports(library.get());
    ASSERT_EQ(functions.Count(), 3);
    EXPECT_TRUE(std::is_sorted(functions.begin(), functions.end(),
                               [](const auto& a, const auto& b) { return a->Address < b->Address; }));
    for (const char* name : {"ExportedLevel", kMemberName, "exported_counter"}) {
        SCOPED_TRACE(name);
        const TRavelinFunctionInfo* function = Named(functions, name);
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(function->Address, library.Export(name));
    }
    // Code is measured up to its return; data lies outside the code.
    const TRavelinFunctionInfo* level = Named(functions, "ExportedLevel");
    EXPECT_GT(level->Size, 4u);
    // The measured code ends on its return byte, 0xC3.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(level->Address)[level->Size - 1], 0xC3);
    // A data export gets a size of 1.
    EXPECT_EQ(Named(functions, "exported_counter")->Size, 1u);

    EXPECT_EQ(FindFunctionAt(functions, level->Address), level);
    EXPECT_EQ(FindFunctionAt(functions, level->Address + level->Size - 1), level);
    // An address outside every export finds nothing, and a null module reads no exports.
    EXPECT_EQ(FindFunctionAt(functions, 0x10), nullptr);
    EXPECT_EQ(ReadModuleExports(nullptr).Count(), 0);
}

// Exports named "e00000", "e00001"... at `offsets` of the code.
std::vector<crashreport::testing::CraftedExport> NumberedExports(const std::vector<uint32_t>& offsets) {
    std::vector<crashreport::testing::CraftedExport> exports;
    for (uint32_t offset : offsets) {
        char name[16];
        // Names come from the count so far, so offsets {0, 16, 16, 32} give e00000 at 0, e00001
        // and e00002 both at 16, and e00003 at 32.
        std::snprintf(name, sizeof name, "e%05u", static_cast<unsigned>(exports.size()));
        exports.push_back({name, offset});
    }
    return exports;
}

// A crafted DLL's export table costs its exports and its code once: each
// export's code ends at its first return or where the next export starts,
// and a directory naming more names than it holds gives none.
TEST(ReadModuleExports, ACraftedExportTableCostsItsCodeOnce) {
    crashreport::testing::TestFolder folder(L"crafted-exports");
    std::vector<uint32_t> everySixtyFour;
    // 1 MB in 64-byte steps gives 16384 exports, each expected to measure 64 bytes, the last one
    // up to the code's end.
    for (uint32_t offset = 0; offset < (1u << 20); offset += 64) everySixtyFour.push_back(offset);
    std::vector<uint8_t> returns(64, 0x90);
    returns[2] = 0xC3;  // the first export returns after 3 bytes
    // With `returns`, the sizes are 3 (the return at byte 2 comes before the next export at 16),
    // 16 and 16 for the two names at 16, and 32 for the last, which runs to the 64-byte end.
    auto aliases = NumberedExports({0, 16, 16, 32});
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        std::vector<crashreport::testing::CraftedExport> exports;
        uint32_t declaredNames;
        std::vector<uint32_t> sizes;  // in address order
    } cases[] = {
        {"16384 exports through 1 MB of code without a return", std::vector<uint8_t>(1u << 20, 0x90),
         NumberedExports(everySixtyFour), 0, std::vector<uint32_t>(everySixtyFour.size(), 64)},
        {"a return, two names of one address, the last export up to the code's end", returns, aliases, 0,
         {3, 16, 16, 32}},
        {"more names than the directory holds", returns, aliases, 0x10000000, {}},
        {"a few names more than the directory holds", returns, aliases, 500, {}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder.path() + L"\\crafted" + std::to_wstring(index++) + L".dll";
        // The two cases declaring more names than the four present expect an empty list.
        const std::vector<uint8_t> image = crashreport::testing::CraftedDll::Build(c.code, c.exports, c.declaredNames);
        crashreport::testing::WriteWholeFile(path, std::string(image.begin(), image.end()));
        const HMODULE module = LoadLibraryW(path.c_str());
        ASSERT_NE(module, nullptr) << GetLastError();
        const TRavelinFunctionsList functions = ReadModuleExports(module);
        std::vector<uint32_t> sizes;
        for (const auto& f : functions) sizes.push_back(f->Size);
        EXPECT_EQ(sizes, c.sizes);
        if (!c.sizes.empty()) {
            const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module));
            // The first export in address order sits at offset 0 of the crafted code.
            EXPECT_EQ(functions.GetItem(0)->Address, base + crashreport::testing::CraftedDll::kCodeRva);
        }
        FreeLibrary(module);
    }
}

TEST(GetAddressInfo, AnAddressWithoutDebugDataIsNamedByItsExport) {
    const LoadedLibrary library(EXPORTS_LIBRARY);
    ASSERT_NE(library.get(), nullptr);
    TRavelinModulesList modules;
    const std::shared_ptr<const TRavelinModuleInfo> info = modules.GetModuleInfo(library.get());
    ASSERT_TRUE(info);
    // The library carries no debug data, so its names must come from its exports.
    EXPECT_FALSE(info->DebugData);
    EXPECT_EQ(info->Description, "Export probe library");
    EXPECT_EQ(info->Version, "1.2.3.4");
    EXPECT_EQ(info->Functions.Count(), 3);

    struct Case {
        uint32_t address;
        TRavelinDebugKind kind;
        const char* className;
        const char* procedure;
    } cases[] = {
        {library.Export("ExportedLevel") + 1, TRavelinDebugKind::Procedure, "", "ExportedLevel"},
        {library.Export(kMemberName) + 2, TRavelinDebugKind::Procedure, "exportprobe::Probe", "Run"},
        {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(library.get())) + 0x40, TRavelinDebugKind::ModuleOnly,
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        TRavelinDebugInfo entry;
        ASSERT_TRUE(GetAddressInfo(modules, c.address, 0, entry, 0, 0));
        EXPECT_EQ(entry.Kind, c.kind);
        EXPECT_EQ(entry.ClassName, c.className);
        EXPECT_EQ(entry.ProcedureName, c.procedure);
        // Each entry points at the same shared module information the list returned.
        EXPECT_EQ(entry.Module, info);
    }
}

TEST(GetModuleInfo, TheMainModuleListsNoExports) {
    TRavelinModulesList modules;
    EXPECT_EQ(modules.GetModuleInfo(GetModuleHandleW(nullptr))->Functions.Count(), 0);
}

TEST(GetModuleInfo, AnotherModulesOptionsComeFromItsSharedCopy) {
    const LoadedLibrary library(CHAIN_LIBRARY);
    ASSERT_NE(library.get(), nullptr);
    TRavelinModuleOptions changed("callstack_chain.dll");
    changed.Set(&TRavelinOptionValues::SMTPHost, "mail.example.com");
    changed.Set(&TRavelinOptionValues::FreezeTimeout, 17u);
    TSharedMapping held;
    StoreSharedOptions(library.get(), changed, held);
    // `held` stays in scope through every read below.
    ASSERT_TRUE(held.valid());
    // This program's own copy is never read back: its stored options hold.
    TSharedMapping own;
    StoreSharedOptions(GetModuleHandleW(nullptr), changed, own);

    TRavelinModulesList modules;
    const std::shared_ptr<const TRavelinModuleInfo> chain = modules.GetModuleInfo(library.get());
    ASSERT_TRUE(chain && chain->DebugData);
    EXPECT_EQ(chain->Options->values().SMTPHost, "mail.example.com");
    EXPECT_EQ(chain->Options->values().FreezeTimeout, 17u);
    const std::shared_ptr<const TRavelinModuleInfo> self = modules.GetModuleInfo(GetModuleHandleW(nullptr));
    // The main module's options are expected at their defaults, not the changed values stored for
    // it.
    EXPECT_EQ(self->Options->values(), TRavelinOptionValues());
}

}  // namespace
