/*
 * Checks that module records built from the shared facts cache match records read straight from a
 * module, and that a different image loaded at a cached address is read afresh. Describe flattens
 * every reported field of a TRavelinModuleInfo into one text, so a fresh record and a cached one
 * compare with a single EXPECT_EQ. The tests clear the shared ModuleFactsCache() before the loads
 * they compare. CopyOfExportsLibrary writes altered copies of the exports library into a
 * TestFolder.
 */
#include "crashreport/callstack/EModuleFactsCache.h"
#include "crashreport/callstack/EModuleInfo.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/support/BuildFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

using namespace crashreport;

namespace {

// Four bytes of v in the machine's byte order, used to build the appended data block.
std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Everything of a record that reaches a report or resolves an address, as
// one text to compare (its options by their stream's hash).
std::string Describe(const TRavelinModuleInfo& info) {
    std::ostringstream text;
    // Only whether DebugSource is set enters the text, not the pointer itself.
    text << info.FileName << '|' << info.Description << '|' << info.Version << '|' << info.FileSize << '|'
         << info.FileTime << '|' << static_cast<int>(info.Kind) << '|' << info.DataVersion << '|' << info.BuildTime
         << '|' << info.Password << '|' << info.PasswordAccepted << '|' << (info.DebugSource != nullptr) << '\n';
    for (const auto& function : info.Functions) {
        text << function->Name << ' ' << function->Address << ' ' << function->Size << '\n';
    }
    for (const TRVDataSymbol& symbol : info.Symbols) {
        text << "symbol " << int{symbol.Id} << ' ' << symbol.Offset << ' ' << symbol.Size << '\n';
    }
    // A record without debug data adds no debug line, so an absent block and a set but empty one
    // give different texts.
    if (info.DebugData) text << "debug " << std::string(info.DebugData->begin(), info.DebugData->end()) << '\n';
    std::string options;
    // The options are serialised and then hashed, so records with equal option values give the
    // same text; Options is dereferenced unchecked, so every record passed here must carry
    // options.
    info.Options->SaveToStream(options);
    text << "options " << std::hash<std::string>{}(options);
    return text.str();
}

// Describes the record LoadModuleInfo builds for module, light or whole, or gives "none" when it
// builds none, so a missing record still compares as text.
std::string Load(HMODULE module, bool light) {
    const std::unique_ptr<TRavelinModuleInfo> info = LoadModuleInfo(module, light, {});
    return info ? Describe(*info) : std::string("none");
}

// Owns one LoadLibraryW handle and frees it on destruction; copying is deleted so the handle is
// freed only once.
class Library {
public:
    explicit Library(const std::wstring& path) : module_(LoadLibraryW(path.c_str())) {}
    ~Library() { Free(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    HMODULE get() const { return module_; }
    // Free may run early and again: it nulls the handle, so the destructor after an explicit Free
    // does nothing.
    void Free() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }

private:
    HMODULE module_;
};

TEST(ModuleFactsCache, ARecordReadsTheSameFromTheCacheAsFresh) {
    const Library exports(testing_support::BuildFile(EXPORTS_LIBRARY));
    const Library chain(testing_support::BuildFile(CHAIN_LIBRARY));
    ASSERT_TRUE(exports.get() && chain.get());
    const struct {
        const char* name;
        HMODULE module;
    } cases[] = {
        {"program with RVDATA", GetModuleHandleW(nullptr)},
        {"system library", GetModuleHandleW(L"kernel32.dll")},
        {"library with exports and a version", exports.get()},
        {"library with RVDATA", chain.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool light : {true, false}) {
            SCOPED_TRACE(light ? "light" : "whole");
            // Clearing first makes the next load read the module itself and then fill the cache.
            ModuleFactsCache().Clear();
            const std::string fresh = Load(c.module, light);
            // The first load must have left an entry; Find is asked with !light, which is true
            // after a whole read.
            ASSERT_TRUE(ModuleFactsCache().Find(c.module, !light));
            // The second load of the same kind is served by the cache and must give the same text.
            EXPECT_EQ(Load(c.module, light), fresh);
            if (light) {
                // A light record from facts read whole.
                ModuleFactsCache().Clear();
                Load(c.module, false);
                // The cache now holds the facts of a whole read, so the light record is cut down
                // from them and must still equal the fresh light one.
                EXPECT_EQ(Load(c.module, true), fresh);
            }
        }
    }
}

// The exports library copied as `name`, its link time moved by
// `stampChange` and `tail` appended.
std::wstring CopyOfExportsLibrary(const crashreport::testing::TestFolder& folder, const std::wstring& name, uint32_t stampChange,
                                  const std::string& tail) {
    std::string image = testing_support::ReadWholeFile(testing_support::BuildFile(EXPORTS_LIBRARY));
    uint32_t headers = 0;
    // The offset of the PE headers is stored at 0x3C of the DOS header, and the link time stamp
    // sits 8 bytes into those headers, after the signature, machine and section count.
    std::memcpy(&headers, image.data() + 0x3C, 4);
    uint32_t stamp = 0;
    std::memcpy(&stamp, image.data() + headers + 8, 4);
    // A stampChange of 0 leaves the stamp as built; the rebuild case passes 1 and later 0 to put
    // the file back.
    stamp += stampChange;
    std::memcpy(image.data() + headers + 8, &stamp, 4);
    const std::wstring path = folder.path() + L"\\" + name;
    // The tail goes after the whole image, so the file grows by tail.size() bytes.
    crashreport::testing::WriteWholeFile(path, image + tail);
    return path;
}

TEST(ModuleFactsCache, AnotherImageLoadedAtTheSameAddressIsReadAfresh) {
    const crashreport::testing::TestFolder folder(L"module-facts");
    const std::wstring first = CopyOfExportsLibrary(folder, L"probe.dll", 0, "");
    const struct {
        const char* name;
        std::wstring path;
        std::string tail;
    } cases[] = {
        {"another file", CopyOfExportsLibrary(folder, L"other.dll", 0, ""), ""},
        {"the same file rebuilt", first, std::string(4096, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Library before(first);
        ASSERT_TRUE(before.get());
        // A whole load fills the cache for this address before the library is freed.
        const std::unique_ptr<TRavelinModuleInfo> old = LoadModuleInfo(before.get(), false, {});
        ASSERT_TRUE(old && ModuleFactsCache().Find(before.get(), true));
        const HMODULE address = before.get();
        // Freeing lets the next LoadLibraryW map an image at the same base, which the assertion
        // below requires.
        before.Free();
        // For the rebuild case probe.dll is rewritten in place with its stamp moved by 1 and 4096
        // zero bytes after it; other.dll has the same bytes as probe.dll, so only its name
        // differs.
        if (c.path == first) CopyOfExportsLibrary(folder, L"probe.dll", 1, c.tail);

        Library after(c.path);
        ASSERT_EQ(after.get(), address) << "the test needs the second image where the first was";
        // The cached facts belong to the old image, so no record of either kind may be found for
        // the new one at the same address.
        EXPECT_FALSE(ModuleFactsCache().Find(address, false));
        const std::unique_ptr<TRavelinModuleInfo> now = LoadModuleInfo(address, false, {});
        // now is compared with a load from an empty cache, so it must match a fresh read of the
        // new image.
        ModuleFactsCache().Clear();
        EXPECT_EQ(Describe(*now), Load(address, false));
        EXPECT_EQ(now->FileName, framework::WideToCp936(c.path));
        // The size grows by the tail: 4096 bytes for the rebuild and none for the other file.
        EXPECT_EQ(now->FileSize, old->FileSize + c.tail.size());
        after.Free();
        // The original probe.dll is written back so the next case starts again from the first
        // image.
        if (c.path == first) CopyOfExportsLibrary(folder, L"probe.dll", 0, "");
    }
}

TEST(LoadModuleInfo, ALibraryWithDataAppendedToItsFileReadsIt) {
    const crashreport::testing::TestFolder folder(L"module-appended");
    TRavelinModuleOptions options("");
    options.Set(&TRavelinOptionValues::SMTPHost, "mail.example.com");
    std::string stream;
    options.SaveToStream(stream);
    // built is stored as its 8 raw bytes and must come back unchanged as BuildTime.
    const double built = 45000.5;
    // The block holds two leading bytes that DataVersion must read as 6012, then the build time,
    // the options stream, a debug length of 4 and the 4 debug bytes.
    const std::string block = std::string("\x7C\x17", 2) + std::string(reinterpret_cast<const char*>(&built), 8) +
                              stream + U32(4) + "LINE";
    // The block's size and kRVDataMagic close the file, after the block they describe.
    const Library library(CopyOfExportsLibrary(folder, L"appended.dll", 0,
                                               block + U32(static_cast<uint32_t>(block.size())) + U32(kRVDataMagic)));
    ASSERT_TRUE(library.get());
    ModuleFactsCache().Clear();
    // The cache is cleared once, before the loop, so the first pass reads the file and the second
    // reads the cache it filled.
    for (const char* read : {"fresh", "cached"}) {
        SCOPED_TRACE(read);
        const std::unique_ptr<TRavelinModuleInfo> info = LoadModuleInfo(library.get(), false, {});
        ASSERT_TRUE(info);
        EXPECT_EQ(info->DataVersion, 6012);
        EXPECT_EQ(info->BuildTime, built);
        EXPECT_EQ(info->Options->values().SMTPHost, "mail.example.com");
        ASSERT_TRUE(info->DebugData);
        EXPECT_EQ(std::string(info->DebugData->begin(), info->DebugData->end()), "LINE");
        EXPECT_EQ(info->Functions.Count(), 3);

        // A light load keeps the options but no debug data, whichever source serves it.
        const std::unique_ptr<TRavelinModuleInfo> light = LoadModuleInfo(library.get(), true, {});
        EXPECT_EQ(light->Options->values().SMTPHost, "mail.example.com");
        EXPECT_FALSE(light->DebugData);
    }
}

}  // namespace
