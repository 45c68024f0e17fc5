/*
 * Tests the zip record readers and writers: central headers assembled field by field by TCentral,
 * local headers, the end of central directory record with and without a ZIP64 record, the order of
 * TSortedZip in each sort mode, and setters that move large values into ZIP64 fields. U16, U32 and
 * U64 write little-endian numbers as zip records store them. The header readers leave the stream
 * where the record's variable part begins, and a header with the wrong signature leaves the
 * position unmoved.
 */
#include "tests/ziplib/ZipTestSupport.h"
#include "ziplib/azZipObj.h"

#include <gtest/gtest.h>

namespace ziplib {
namespace {

using testing::TMemoryStream;

// Low byte first; U32 and U64 build on it, low half first.
std::string U16(uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string U32(uint32_t v) { return U16(static_cast<uint16_t>(v)) + U16(static_cast<uint16_t>(v >> 16)); }
std::string U64(uint64_t v) { return U32(static_cast<uint32_t>(v)) + U32(static_cast<uint32_t>(v >> 32)); }

// The fields of a central header as the tests shape them.
struct TCentral {
    std::string name = "a.txt";
    uint16_t flags = 0;
    uint32_t dateTime = 0x448A3905;  // 2014-04-10 07:08:10
    uint32_t compressed = 10;
    uint32_t size = 20;
    uint16_t disk = 0;
    uint32_t offset = 0;
    std::string extra;
    std::string comment;

    // Lays out the 46 fixed bytes of a central header, then name, extra and comment; the length
    // fields are taken from the strings, so changing a string keeps the record consistent.
    std::string Bytes() const {
        return U32(0x02014B50) + U16(20) + U16(20) + U16(flags) + U16(8) + U32(dateTime) + U32(0xCAFEBABE) +
               U32(compressed) + U32(size) + U16(static_cast<uint16_t>(name.size())) +
               U16(static_cast<uint16_t>(extra.size())) + U16(static_cast<uint16_t>(comment.size())) + U16(disk) +
               U16(0) + U32(0x20) + U32(offset) + name + extra + comment;
    }
};

// `expectRead` is checked as an expectation, so a mismatch fails the test but the header is still
// returned.
TZipHeaderInfo ReadCentral(const std::string& bytes, bool expectRead = true) {
    TMemoryStream memory(bytes);
    TStream* stream = &memory;
    TZipHeaderInfo header;
    EXPECT_EQ(header.ReadCentralFromStream(stream, nullptr), expectRead);
    return header;
}

TEST(azZipObjTest, CentralHeadersSplitTheirNameAndLeaveTheStreamAtTheExtraField) {
    TCentral central;
    central.name = "a/b/c.txt";
    // An extra block of id 0x5455 carrying one data byte, 5 bytes in all.
    central.extra = U16(0x5455) + U16(1) + "x";
    TMemoryStream memory(central.Bytes());
    TStream* stream = &memory;
    TZipHeaderInfo header;
    ASSERT_TRUE(header.ReadCentralFromStream(stream, nullptr));
    // Slashes become backslashes, and the name splits after the last one.
    EXPECT_EQ(header.Directory(), "a\\b\\");
    EXPECT_EQ(header.FileName(), "c.txt");
    EXPECT_EQ(header.CRC32, 0xCAFEBABE);
    EXPECT_EQ(header.CompressedSize(), 10u);
    EXPECT_EQ(header.UncompressedSize(), 20u);
    // The 46 fixed bytes plus the 9-byte name: the reader stops just before the extra field.
    EXPECT_EQ(memory.Position(), 46 + 9);
    EXPECT_FALSE(header.Zip64);

    central.name = "a/b/";
    const TZipHeaderInfo folder = ReadCentral(central.Bytes());
    EXPECT_EQ(folder.Directory(), "a\\b\\");
    // A name ending in a slash yields a folder with an empty file name.
    EXPECT_EQ(folder.FileName(), "");
}

TEST(azZipObjTest, OnlyACentralSignatureIsRead) {
    // A local header's signature is refused, and the position stays at 0.
    TMemoryStream memory("PK\x03\x04" + std::string(60, '\0'));
    TStream* stream = &memory;
    memory.Seek(0, soBeginning);
    TZipHeaderInfo header;
    EXPECT_FALSE(header.ReadCentralFromStream(stream, nullptr));
    EXPECT_EQ(memory.Position(), 0);
    TCentral central;
    // Forty bytes fall short of the 46 fixed bytes, so the read fails.
    TMemoryStream truncated(central.Bytes().substr(0, 40));
    stream = &truncated;
    EXPECT_FALSE(header.ReadCentralFromStream(stream, nullptr));
}

TEST(azZipObjTest, Zip64ValuesStandInForTheMarkedFields) {
    TCentral central;
    // 0xFFFFFFFF and 0xFFFF mark the fields taken from the ZIP64 block (id 1), in the order
    // uncompressed size, offset, disk; the compressed size is not marked, keeps its 10 and takes
    // no slot.
    central.size = 0xFFFFFFFF;
    central.offset = 0xFFFFFFFF;
    central.disk = 0xFFFF;
    central.extra = U16(1) + U16(8 + 8 + 4) + U64(0x123456789) + U64(0x987654321) + U32(7);
    const TZipHeaderInfo header = ReadCentral(central.Bytes());
    ASSERT_TRUE(header.Zip64);
    EXPECT_EQ(header.UncompressedSize(), 0x123456789u);
    EXPECT_EQ(header.CompressedSize(), 10u);
    EXPECT_EQ(header.RelativeOffset(), 0x987654321u);
    EXPECT_EQ(header.DiskNumberStart(), 7u);
    // Counts the block's data bytes: 8 + 8 + 4 = 24.
    EXPECT_EQ(header.Zip64ExtraSize, 24);
}

TEST(azZipObjTest, DatesAreRepairedAndUtf8NamesBecomeCp936) {
    TCentral central;
    // Month 0, day 0, hour 24.
    central.dateTime = static_cast<uint32_t>((34 << 9) << 16 | (24 << 11 | 8 << 5 | 5));
    central.name = "\xE4\xB8\xAD/\xE4\xB9\x97.txt";  // "中/乗.txt" in UTF-8
    central.flags = 0x0800;
    // Flag 0x0800 marks the name as UTF-8, and the reader converts it to code page 936.
    const TZipHeaderInfo header = ReadCentral(central.Bytes());
    // Month 0 and day 0 become 1 and hour 24 becomes 23, while year, minutes and seconds are kept.
    EXPECT_EQ(header.DateTime, static_cast<uint32_t>((34 << 9 | 1 << 5 | 1) << 16 | (23 << 11 | 8 << 5 | 5)));
    EXPECT_EQ(header.Directory(), "\xD6\xD0\\");
    EXPECT_EQ(header.FileName(), "\x81\x5C.txt");
}

TEST(azZipObjTest, LocalHeadersKnowWhereTheyStand) {
    const std::string name = "dir/x.bin";
    // A 30-byte local header with a 9-byte name and no extra field, followed by 3 data bytes.
    const std::string local = U32(0x04034B50) + U16(20) + U16(0) + U16(0) + U32(0x448A3905) + U32(1) + U32(3) +
                              U32(3) + U16(static_cast<uint16_t>(name.size())) + U16(0) + name + "abc";
    TMemoryStream memory("junk" + local);
    // The four junk bytes before the header show that RelativeOffset is the stream position where
    // the header starts.
    memory.Seek(4, soBeginning);
    TZipHeaderInfo header;
    ASSERT_TRUE(header.ReadLocalFromStream(memory));
    EXPECT_EQ(header.RelativeOffset(), 4u);
    EXPECT_EQ(header.Directory(), "dir\\");
    EXPECT_EQ(header.CompressedSize(), 3u);
    // Local headers carry no version-made-by field, so it stays 0.
    EXPECT_EQ(header.VersionMadeBy, 0);
    // The reader stops after the name, at the first data byte.
    EXPECT_EQ(memory.Position(), 4 + 30 + 9);
}

// The 22 fixed bytes plus the comment, with both entry counts equal and a central size of 46.
std::string EndRecord(uint16_t entries, uint32_t offset, const std::string& comment) {
    return U32(0x06054B50) + U16(0) + U16(0) + U16(entries) + U16(entries) + U32(46) + U32(offset) +
           U16(static_cast<uint16_t>(comment.size())) + comment;
}

TEST(azZipObjTest, TheEndRecordIsTheOneWhoseCommentReachesTheEnd) {
    const struct {
        const char* name;
        std::string bytes;
        bool found;
        uint64_t entries;
    } cases[] = {
        {"empty file", "", false, 0},
        {"21 bytes", std::string(21, 'x'), false, 0},
        {"no comment", "data" + EndRecord(3, 100, ""), true, 3},
        {"65535-byte comment", "data" + EndRecord(4, 100, std::string(65535, 'c')), true, 4},
        {"record inside the comment", "data" + EndRecord(5, 100, "note " + EndRecord(0, 0, "xyz") + " more"), true,
         5},
        {"bytes appended after the archive", "data" + EndRecord(6, 100, "") + "appended", true, 6},
    };
    // Files under 22 bytes hold no record; a record inside another's comment is not mistaken for
    // the real one (5 entries, not 0); a 65535-byte comment, the most its 16-bit length allows, is
    // still found; and bytes after the record do not hide it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream memory(c.bytes);
        TEndCentral end;
        EXPECT_EQ(end.ReadFromStream(memory), c.found);
        if (c.found) {
            EXPECT_EQ(end.TotalEntries(), c.entries);
        }
    }
}

TEST(azZipObjTest, TheZip64EndRecordCarriesTheMarkedCounts) {
    // A 56-byte ZIP64 end record, whose size field 44 counts the bytes after its first 12, holding
    // 70000 entries and a central offset of 2^32.
    const std::string zip64End = U32(0x06064B50) + U64(44) + U16(45) + U16(45) + U32(0) + U32(0) + U64(70000) +
                                 U64(70000) + U64(46) + U64(0x100000000);
    // The locator points at offset 4, where the ZIP64 record starts after "data".
    const std::string locator = U32(0x07064B50) + U32(0) + U64(4) + U32(1);
    // Every count and offset of the classic record is at its maximum, so the values come from the
    // ZIP64 record.
    const std::string end = U32(0x06054B50) + U16(0) + U16(0) + U16(0xFFFF) + U16(0xFFFF) + U32(0xFFFFFFFF) +
                            U32(0xFFFFFFFF) + U16(0);
    TMemoryStream memory("data" + zip64End + locator + end);
    TEndCentral record;
    ASSERT_TRUE(record.ReadFromStream(memory));
    ASSERT_TRUE(record.Zip64Locator);
    EXPECT_EQ(record.TotalEntries(), 70000u);
    EXPECT_EQ(record.CentralOffset(), 0x100000000u);
}

TEST(azZipObjTest, TheSortedDirectoryOrdersByEveryMode) {
    struct {
        const char* name;
        uint32_t dateTime;
        uint64_t compressed;
        uint64_t size;
        uint64_t offset;
    } entries[] = {
        {"b\\z.txt", 3, 50, 100, 300},
        {"a\\y.txt", 1, 90, 100, 100},
        {"c\\x.txt", 2, 10, 400, 200},
    };
    // Date, both sizes and rate put the largest first; rate puts a (90 of 100) before b (50 of
    // 100) before c (10 of 400); the equal sizes of a and b leave b first; and ByNone follows the
    // offsets 100, 200, 300, not the order of adding.
    const struct {
        TZipSortMode mode;
        std::vector<std::string> order;
    } cases[] = {
        {TZipSortMode::ByName, {"a\\y.txt", "b\\z.txt", "c\\x.txt"}},
        {TZipSortMode::ByFileName, {"c\\x.txt", "a\\y.txt", "b\\z.txt"}},
        {TZipSortMode::ByDirectoryName, {"a\\y.txt", "b\\z.txt", "c\\x.txt"}},
        {TZipSortMode::ByDate, {"b\\z.txt", "c\\x.txt", "a\\y.txt"}},
        {TZipSortMode::ByCompressedSize, {"a\\y.txt", "b\\z.txt", "c\\x.txt"}},
        {TZipSortMode::ByUnCompressedSize, {"c\\x.txt", "b\\z.txt", "a\\y.txt"}},
        {TZipSortMode::ByRate, {"a\\y.txt", "b\\z.txt", "c\\x.txt"}},
        {TZipSortMode::ByNone, {"a\\y.txt", "c\\x.txt", "b\\z.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        TSortedZip list(c.mode);
        // dupAccept keeps entries that compare equal under a mode instead of dropping them.
        list.Duplicates = dupAccept;
        for (const auto& e : entries) {
            auto* header = new TZipHeaderInfo;
            const std::string name = e.name;
            // Only the one-letter folder is given; FullName joins folder and name with a
            // backslash.
            header->SetDirectory(name.substr(0, 1));
            header->SetFileName(name.substr(2));
            header->DateTime = e.dateTime;
            header->SetCompressedSize(e.compressed);
            header->SetUncompressedSize(e.size);
            header->SetRelativeOffset(e.offset);
            list.Add(header);
        }
        std::vector<std::string> order;
        for (int i = 0; i < list.Count(); ++i) order.push_back(list.Entry(i)->FullName());
        EXPECT_EQ(order, c.order);
    }
}

TEST(azZipObjTest, LargeValuesMoveIntoTheZip64Record) {
    TZipHeaderInfo header;
    // 2^32 overflows the 32-bit size field and 0x10000 the 16-bit disk field, so both setters turn
    // Zip64 on while the getters still return the full values.
    header.SetUncompressedSize(0x100000000);
    header.SetDiskNumberStart(0x10000);
    ASSERT_TRUE(header.Zip64);
    EXPECT_EQ(header.UncompressedSize(), 0x100000000u);
    EXPECT_EQ(header.DiskNumberStart(), 0x10000u);
    header.SetDirectory("a");
    header.SetFileName("b.txt");
    EXPECT_EQ(header.FullName(), "a\\b.txt");
    // The length follows the full name "a\b.txt", 7 bytes.
    EXPECT_EQ(header.FileNameLength, 7);
}

}  // namespace
}  // namespace ziplib
