/*
 * Tests TS_BufferStream over an in-memory stream, and TLFNFileStream on disk. The buffered-stream
 * tests cover pending writes reaching the inner stream before a read, seek origins, keeping the
 * buffer when a seek lands where the stream already stands, putting back a byte, large transfers
 * passing the buffer by, and SetSize. The file test is a round trip through a file with a code
 * page 936 name. TMemoryStream's read and write counters show how often the buffer touched the
 * inner stream.
 */
#include "tests/ziplib/ZipTestSupport.h"
#include "ziplib/azSStrm.h"

#include <gtest/gtest.h>

namespace ziplib {
namespace {

using testing::TMemoryStream;

// Shrinks the text to the count Read returned, so a short read at the end shows up as a shorter
// text.
std::string ReadText(TStream& stream, size_t count) {
    std::string text(count, '\0');
    text.resize(stream.Read(text.data(), text.size()));
    return text;
}

TEST(azSStrmTest, ReadingAfterWritingWritesThePendingBytesFirst) {
    TMemoryStream memory("0123456789");
    {
        // With a 4-byte buffer the two written bytes stay pending; the read first sends them to
        // memory, then continues from position 2.
        TS_BufferStream buffered(memory, 4);
        EXPECT_EQ(buffered.Write("ab", 2), 2u);
        EXPECT_EQ(memory.Bytes(), "0123456789");
        EXPECT_EQ(ReadText(buffered, 3), "234");
        EXPECT_EQ(memory.Bytes(), "ab23456789");
        EXPECT_EQ(buffered.Position(), 5);
        // The byte lands at position 5 and reaches memory only when the buffered stream is
        // destroyed.
        EXPECT_EQ(buffered.Write("X", 1), 1u);
    }
    EXPECT_EQ(memory.Bytes(), "ab234X6789");
}

TEST(azSStrmTest, SeeksFromTheEndIgnoreTheOffsetsSign) {
    TMemoryStream memory(std::string(100, 'x'));
    TS_BufferStream buffered(memory, 16);
    // From soEnd the offset counts back whatever its sign: both -22 and 22 give 100 - 22 = 78.
    EXPECT_EQ(buffered.Seek(-22, soEnd), 78);
    EXPECT_EQ(buffered.Seek(22, soEnd), 78);
    EXPECT_EQ(buffered.Seek(2, soCurrent), 80);
    try {
        // Origin 3 is none of the known origins and throws.
        buffered.Seek(0, 3);
        FAIL() << "an invalid origin was accepted";
    } catch (const EStreamError& error) {
        EXPECT_STREQ(error.what(), "Invalid seek origin (3)");
    }
}

TEST(azSStrmTest, SeekingToWhereItStandsKeepsTheBuffer) {
    TMemoryStream memory("abcdefghijklmnop");
    TS_BufferStream buffered(memory, 8);
    int fills = 0;
    buffered.OnFillBuffer = [&fills](TS_BufferStream&) { ++fills; };
    EXPECT_EQ(ReadText(buffered, 2), "ab");
    // The position is already 2 after the first read, so the seek keeps the buffered bytes; one
    // fill and one inner read serve both reads.
    buffered.Seek(2, soBeginning);
    EXPECT_EQ(ReadText(buffered, 2), "cd");
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(memory.reads, 1);
}

TEST(azSStrmTest, PutBackNeedsAByteReadFromTheBuffer) {
    TMemoryStream memory("abcdef");
    TS_BufferStream buffered(memory, 4);
    try {
        // Nothing has been read yet, so there is no buffered byte to put back over.
        buffered.PutBackChar('z');
        FAIL() << "put back before any read";
    } catch (const EStreamError& error) {
        EXPECT_STREQ(error.what(), "Putback overflow");
    }
    EXPECT_EQ(ReadText(buffered, 2), "ab");
    // Steps back over 'b' and stores 'Z' there, so the next read returns 'Z' and then 'c' and 'd'.
    buffered.PutBackChar('Z');
    EXPECT_EQ(ReadText(buffered, 3), "Zcd");
}

TEST(azSStrmTest, TransfersOfAWholeBufferOrMoreBypassIt) {
    TMemoryStream memory;
    {
        TS_BufferStream buffered(memory, 8);
        int flushes = 0;
        buffered.OnFlushBuffer = [&flushes](TS_BufferStream&) { ++flushes; };
        // Three bytes stay buffered; the 20-byte write then reaches memory in two inner writes
        // with a single flush, keeping all 23 bytes in order.
        buffered.Write("abc", 3);
        buffered.Write("0123456789ABCDEFGHIJ", 20);
        EXPECT_EQ(memory.Bytes(), "abc01234" "56789ABCDEFGHIJ");
        EXPECT_EQ(memory.writes, 2);
        EXPECT_EQ(flushes, 1);
        buffered.Seek(0, soBeginning);
        // All 23 bytes come back in one call; a further read at the end returns nothing.
        const std::string all = ReadText(buffered, 23);
        EXPECT_EQ(all, "abc0123456789ABCDEFGHIJ");
        EXPECT_EQ(ReadText(buffered, 5), "");
    }
    // Destruction adds nothing beyond the 23 bytes already written.
    EXPECT_EQ(memory.Bytes().size(), 23u);
}

TEST(azSStrmTest, SetSizeWritesFirstAndLeavesThePositionAtTheNewEnd) {
    TMemoryStream memory;
    TS_BufferStream buffered(memory, 8);
    buffered.Write("abc", 3);
    // The pending "abc" is written before the resize, and the position moves to the new end, 10.
    buffered.SetSize(10);
    EXPECT_EQ(memory.Bytes().substr(0, 3), "abc");
    EXPECT_EQ(memory.Bytes().size(), 10u);
    EXPECT_EQ(buffered.Position(), 10);
}

TEST(azSStrmTest, FileStreamsReadAndWriteThroughTheirBuffer) {
    testing::TTempFolder temp;
    const std::string name = temp / "\xD6\xD0\xCE\xC4.bin";  // "中文.bin"
    {
        TLFNFileStream out(name, fmCreate, 8192, true);
        // One thousand 10-byte writes, 10000 bytes, pass through the 8192-byte buffer.
        for (int i = 0; i < 1000; ++i) out.Write("0123456789", 10);
        EXPECT_TRUE(out.Flush());
    }
    TLFNFileStream in(name, fmOpenRead | fmShareDenyWrite, 8192, false);
    EXPECT_EQ(in.Size(), 10000);
    // Five bytes before the end, a 10-byte read returns only the last 5.
    in.Seek(9995, soBeginning);
    EXPECT_EQ(ReadText(in, 10), "56789");
}

}  // namespace
}  // namespace ziplib
