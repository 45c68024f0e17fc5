/*
 * Tests the RVDATA readers on resources and appended blocks built byte by byte. Resource lays out
 * the current form from a Layout whose fields each vary or damage one part, so each case differs
 * from a resource that reads in one respect only. The checks cover every field read back, accepted
 * and rejected versions and magics, truncated and oversized lengths, blocks that inflate past
 * their limits, and the light read (second argument false) that leaves the debug block alone.
 */
#include "crashreport/callstack/ERVData.h"

#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/core/ECoreOptionsStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstring>

using namespace crashreport;

namespace {

std::string Compress(const std::string& data) {
    // compressBound gives room for the worst case; compress2 at level 9 writes the real size back,
    // and the string is cut to it.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// Values in the machine's byte order.
std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string U16(uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }

std::string OptionsStream() {
    TRavelinModuleOptions options("");
    options.Set(&TRavelinOptionValues::SMTPHost, "mail.example.com");
    std::string stream;
    options.SaveToStream(stream);
    return stream;
}

struct Layout {
    uint32_t magic = kRVDataMagic;
    uint16_t version = 6012;
    // 18 is the size of the two directory entries Resource writes, each 1 + 4 + 4 bytes.
    uint32_t directorySize = 18;
    // Added to the written options size, not to the block itself, so the size and the block
    // disagree.
    int32_t optionsSizeChange = 0;
    int32_t debugLengthChange = 0;
    std::string optionsBlock = {};  // '' = the options above, compressed
    std::string debugBlock = {};    // '' = "DEBUGDATA" with its length, compressed
};

// A resource in the current form: two symbols, the options above, a check
// word and the debug block "DEBUGDATA".
std::string Resource(const Layout& layout = {}) {
    // Two symbol entries, each an id byte and two 32-bit values: id 0 with 0x1234 and 0x40, and id
    // 1 with 0x2000 and 0x10.
    std::string directory = std::string(1, '\x00') + U32(0x1234) + U32(0x40) + std::string(1, '\x01') +
                            U32(0x2000) + U32(0x10);
    const std::string options = layout.optionsBlock.empty() ? Compress(OptionsStream()) : layout.optionsBlock;
    const std::string debug = "DEBUGDATA";
    std::string out = U32(layout.magic) + U16(layout.version);
    const double built = 45000.5;
    out += std::string(reinterpret_cast<const char*>(&built), 8);
    uint16_t normalised = layout.version;
    NormalizeRVDATAVersion(normalised);
    // The two-byte flags word is written only from version 6000 on, judged after normalising, so
    // 601 (read as 6001) gets it too; its first byte is the Flags1 of 1 that the first test reads.
    if (normalised >= 6000) out += std::string("\x01\x00", 2);
    out += U32(layout.directorySize) + directory;
    // The written size can be moved by optionsSizeChange while the block stays as compressed.
    out += U32(static_cast<uint32_t>(options.size() + layout.optionsSizeChange)) + options;
    // Four bytes the reader keeps as CheckWord.
    out += "CHCK";
    // The debug block is its length and its bytes compressed together; debugLengthChange alters
    // only the length inside it.
    out += layout.debugBlock.empty()
               ? Compress(U32(static_cast<uint32_t>(debug.size() + layout.debugLengthChange)) + debug)
               : layout.debugBlock;
    return out;
}

std::span<const std::byte> Bytes(const std::string& s) { return std::as_bytes(std::span(s)); }

TEST(ReadRVDataResource, ReadsEveryPartOfTheCurrentForm) {
    const std::string resource = Resource();
    const std::optional<TRVDataContents> contents = ReadRVDataResource(Bytes(resource), true);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->Version, 6012);
    EXPECT_EQ(contents->BuildTime, 45000.5);
    EXPECT_EQ(contents->Flags1, 1);
    EXPECT_EQ(contents->OptionsStream, OptionsStream());
    EXPECT_EQ(std::string(contents->DebugData.begin(), contents->DebugData.end()), "DEBUGDATA");
    ASSERT_TRUE(contents->CheckWord);
    EXPECT_EQ(std::memcmp(contents->CheckWord->data(), "CHCK", 4), 0);
    // Symbol offsets come back 0x1000 above the stored values, and an id without an entry, such as
    // 5 or 255, gives 0.
    EXPECT_EQ(FindRVDataSymbolOffset(contents->Symbols, 0), 0x1000u + 0x1234);
    EXPECT_EQ(FindRVDataSymbolOffset(contents->Symbols, 1), 0x1000u + 0x2000);
    EXPECT_EQ(FindRVDataSymbolOffset(contents->Symbols, 5), 0u);
    EXPECT_EQ(FindRVDataSymbolOffset(contents->Symbols, 255), 0u);

    // With false the debug block is not read, but the options still are.
    const std::optional<TRVDataContents> light = ReadRVDataResource(Bytes(resource), false);
    ASSERT_TRUE(light);
    EXPECT_TRUE(light->DebugData.empty());
    EXPECT_EQ(light->OptionsStream, OptionsStream());
}

TEST(ReadRVDataResource, HeaderVariants) {
    struct Case {
        const char* name;
        Layout layout;
        bool read;
        uint16_t version;
    } cases[] = {
        {"old magic", {.magic = kRVDataOldMagic}, true, 6012},
        {"601 reads as 6001", {.version = 601}, true, 6001},
        {"newer than the library", {.version = 6013}, false, 0},
        {"wrong magic", {.magic = 0x100FAB11}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string resource = Resource(c.layout);
        const std::optional<TRVDataContents> contents = ReadRVDataResource(Bytes(resource), true);
        // A rejected resource gives no value at all, and an accepted one must carry the version
        // after normalising.
        ASSERT_EQ(contents.has_value(), c.read);
        if (c.read) {
            EXPECT_EQ(contents->Version, c.version);
        }
    }
}

TEST(ReadRVDataResource, DamagedCopiesGiveNoData) {
    struct Case {
        const char* name;
        Layout layout;
    } cases[] = {
        {"directory longer than the data", {.directorySize = 0x7FFFFFF0}},
        {"options block longer than the data", {.optionsSizeChange = 0x100000}},
        {"options block cut short", {.optionsSizeChange = -3}},
        {"debug length beyond its block", {.debugLengthChange = 1}},
        {"debug length near 4 GB", {.debugLengthChange = -10}},
    };
    // "DEBUGDATA" is 9 bytes, so a change of 1 claims 10 bytes from a block of 9, and a change of
    // -10 wraps the stored length to 0xFFFFFFFF.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string resource = Resource(c.layout);
        EXPECT_FALSE(ReadRVDataResource(Bytes(resource), true));
    }
    const std::string whole = Resource();
    // Every strict prefix of a valid resource, from empty up to the last byte cut, must be
    // rejected.
    for (size_t length = 0; length < whole.size(); ++length) {
        // A separate vector of exactly length bytes, so any read past it leaves the allocation.
        const std::vector<std::byte> cut(Bytes(whole).begin(), Bytes(whole).begin() + static_cast<ptrdiff_t>(length));
        EXPECT_FALSE(ReadRVDataResource(cut, true)) << "cut at " << length;
    }
}

TEST(ReadRVDataResource, BlocksThatInflatePastTheirLimitGiveNoData) {
    // Some kilobytes that inflate to more than any module's data.
    const std::string optionsBomb = Resource({.optionsBlock = Compress(std::string(kMaxOptionsStreamSize + 1, '\0'))});
    // The options block is inflated even by a light read, so both reads reject it.
    EXPECT_FALSE(ReadRVDataResource(Bytes(optionsBomb), false));
    EXPECT_FALSE(ReadRVDataResource(Bytes(optionsBomb), true));

    // The 4 counts the length word at the head of the debug block.
    const std::string debugBomb = Resource({.debugBlock = Compress(std::string(4 + kMaxDebugDataSize + 1, '\0'))});
    EXPECT_FALSE(ReadRVDataResource(Bytes(debugBomb), true));
    // The light load never inflates the debug block.
    EXPECT_TRUE(ReadRVDataResource(Bytes(debugBomb), false));
}

TEST(ReadAppendedRVData, ReadsTheBlockAtTheFileEnd) {
    const std::string options = OptionsStream();
    // The appended form: version, 8 bytes of build time, the options stream uncompressed, then a
    // debug length and its bytes, with no directory and no check word.
    const std::string block = U16(6012) + std::string(8, '\0') + options + U32(4) + "LINE";
    // The reader finds the block from the size and magic at the end, with arbitrary bytes before
    // it.
    const std::string file = "MZ...image..." + block + U32(static_cast<uint32_t>(block.size())) + U32(kRVDataMagic);
    const std::optional<TRVDataContents> contents = ReadAppendedRVData(Bytes(file), true);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->OptionsStream, options);
    EXPECT_EQ(std::string(contents->DebugData.begin(), contents->DebugData.end()), "LINE");
    // The appended form carries no check word.
    EXPECT_FALSE(contents->CheckWord);

    // A size 100 bytes larger than the block reaches before the start of the data, and is
    // rejected.
    const std::string tooLong = "MZ" + block + U32(static_cast<uint32_t>(block.size() + 100)) + U32(kRVDataMagic);
    EXPECT_FALSE(ReadAppendedRVData(Bytes(tooLong), true));
}

TEST(IsCompatibleRVDATAVersion, WithinTheLibrarysHundredAndTheNext) {
    // Versions from 6000 through 6100 inclusive are compatible, and one either side is not.
    EXPECT_TRUE(IsCompatibleRVDATAVersion(6000));
    EXPECT_TRUE(IsCompatibleRVDATAVersion(6100));
    EXPECT_FALSE(IsCompatibleRVDATAVersion(5999));
    EXPECT_FALSE(IsCompatibleRVDATAVersion(6101));
}

}  // namespace
