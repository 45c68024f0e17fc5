#include "crashreport/core/EAddressInfo.h"
#include "crashreport/core/EModuleExports.h"
#include "crashreport/core/ESharedOptions.h"
#include "tests/support/BuildFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace crashreport;

namespace {

class LoadedLibrary {
public:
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

const TRavelinFunctionInfo* Named(const TRavelinFunctionsList& list, const std::string& name) {
    for (const auto& f : list) {
        if (f->Name == name) return f.get();
    }
    return nullptr;
}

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
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(level->Address)[level->Size - 1], 0xC3);
    EXPECT_EQ(Named(functions, "exported_counter")->Size, 1u);

    EXPECT_EQ(FindFunctionAt(functions, level->Address), level);
    EXPECT_EQ(FindFunctionAt(functions, level->Address + level->Size - 1), level);
    EXPECT_EQ(FindFunctionAt(functions, 0x10), nullptr);
    EXPECT_EQ(ReadModuleExports(nullptr).Count(), 0);
}

TEST(GetAddressInfo, AnAddressWithoutDebugDataIsNamedByItsExport) {
    const LoadedLibrary library(EXPORTS_LIBRARY);
    ASSERT_NE(library.get(), nullptr);
    TRavelinModulesList modules;
    const std::shared_ptr<const TRavelinModuleInfo> info = modules.GetModuleInfo(library.get());
    ASSERT_TRUE(info);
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
    EXPECT_EQ(self->Options->values(), TRavelinOptionValues());
}

}  // namespace
