/*
 * Checks TFileAppender, which takes buffers with a count of bytes to write and the file size they
 * reach. It writes them in order and asks a TFileFlusher to make each size durable. The tests
 * cover ordering and buffer handover, writing what was handed over when the appender is destroyed,
 * and a write failure reaching the caller.
 */
#include "framework/FileAppender.h"
#include "framework/Win32Error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace framework {
namespace {

// The process ID in the name keeps concurrent test processes apart, and GetTempPathW's folder
// already ends with a backslash.
std::wstring ScratchFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name + std::to_wstring(GetCurrentProcessId());
}

std::vector<std::byte> Bytes(std::string_view text) {
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

std::string Contents(const std::wstring& path) {
    File file = File::OpenRead(path);
    // The string is sized from the file's length, and ReadExact fills all of it.
    std::string text(static_cast<size_t>(file.Size()), '\0');
    file.ReadExact(text.data(), text.size());
    return text;
}

TEST(FileAppenderTest, AppendsInOrderHasEachSizeMadeDurableAndGivesTheLastBufferBack) {
    const std::wstring path = ScratchFile(L"appender-");
    {
        File file = File::Create(path);
        TFileFlusher flusher(file, 0);
        TFileAppender appender(file, flusher);
        std::vector<std::byte> buffer = Bytes("abcXX");
        const std::byte* first = buffer.data();
        // Only the first 3 bytes, "abc", are written, and 3 is the size the file reaches. The
        // appender takes the buffer, so the caller's vector is left empty.
        appender.Append(buffer, 3, 3);
        EXPECT_TRUE(buffer.empty());
        buffer = Bytes("defg");
        // The file reaches 3 + 4 = 7 bytes with "defg".
        appender.Append(buffer, 4, 7);
        // The call hands back the storage of the first buffer for reuse.
        EXPECT_EQ(buffer.data(), first);
        appender.WaitWritten();
        // Wait returns the durable size, here the last size appended.
        EXPECT_EQ(flusher.Wait(), 7);
        // Once the bytes handed over are in, the writer may write itself.
        file.Write("h", 1);
        flusher.Request(8);
        EXPECT_EQ(flusher.Wait(), 8);
    }
    EXPECT_EQ(Contents(path), "abcdefgh");
    DeleteFileW(path.c_str());
}

TEST(FileAppenderTest, WritesWhatWasHandedOverBeforeItGoes) {
    const std::wstring path = ScratchFile(L"appender-last-");
    {
        File file = File::Create(path);
        TFileFlusher flusher(file, 0);
        TFileAppender appender(file, flusher);
        std::vector<std::byte> buffer = Bytes("kept");
        appender.Append(buffer, 4, 4);
    }
    EXPECT_EQ(Contents(path), "kept");
    DeleteFileW(path.c_str());
}

TEST(FileAppenderTest, AFailedWriteIsThrownToTheWriter) {
    const std::wstring path = ScratchFile(L"appender-ro-");
    // The temporary File creates the empty file and closes it at the end of the statement.
    File::Create(path);
    {
        File readOnly = File::OpenRead(path);
        TFileFlusher flusher(readOnly, 0);
        TFileAppender appender(readOnly, flusher);
        std::vector<std::byte> buffer = Bytes("abc");
        appender.Append(buffer, 3, 3);
        // The handle cannot write, so the queued write fails and WaitWritten throws it. The next
        // Append throws as well, and nothing becomes durable.
        EXPECT_THROW(appender.WaitWritten(), Win32Error);
        buffer = Bytes("def");
        EXPECT_THROW(appender.Append(buffer, 3, 6), Win32Error);
        EXPECT_EQ(flusher.Durable(), 0);
    }
    DeleteFileW(path.c_str());
}

}  // namespace
}  // namespace framework
