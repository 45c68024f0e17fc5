#include "framework/FileFlusher.h"
#include "framework/Win32Error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace framework {
namespace {

std::wstring ScratchFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name + std::to_wstring(GetCurrentProcessId());
}

TEST(FileFlusherTest, ReportsTheRequestedSizesOnceDurable) {
    const std::wstring path = ScratchFile(L"flusher-");
    {
        File file = File::Create(path);
        TFileFlusher flusher(file, 0);
        EXPECT_EQ(flusher.Durable(), 0);
        for (int64_t size = 1; size <= 50; ++size) {
            file.Write("x", 1);
            flusher.Request(size);
        }
        EXPECT_EQ(flusher.Wait(), 50);
        EXPECT_EQ(flusher.Durable(), 50);
    }
    DeleteFileW(path.c_str());
}

std::vector<std::byte> Bytes(std::string_view text) {
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

std::string Contents(const std::wstring& path) {
    File file = File::OpenRead(path);
    std::string text(static_cast<size_t>(file.Size()), '\0');
    file.ReadExact(text.data(), text.size());
    return text;
}

TEST(FileFlusherTest, AppendsHandedOverBytesInOrderAndGivesTheLastBufferBack) {
    const std::wstring path = ScratchFile(L"flusher-append-");
    {
        File file = File::Create(path);
        TFileFlusher flusher(file, 0);
        std::vector<std::byte> buffer = Bytes("abcXX");
        const std::byte* first = buffer.data();
        flusher.Append(buffer, 3, 3);
        EXPECT_TRUE(buffer.empty());
        buffer = Bytes("defg");
        flusher.Append(buffer, 4, 7);
        EXPECT_EQ(buffer.data(), first);
        EXPECT_EQ(flusher.Wait(), 7);
        flusher.WaitWritten();
        // The writer may write itself once the handed-over bytes are in.
        file.Write("h", 1);
        flusher.Request(8);
        EXPECT_EQ(flusher.Wait(), 8);
    }
    EXPECT_EQ(Contents(path), "abcdefgh");
    DeleteFileW(path.c_str());
}

TEST(FileFlusherTest, WritesWhatWasHandedOverBeforeItGoes) {
    const std::wstring path = ScratchFile(L"flusher-last-");
    {
        File file = File::Create(path);
        TFileFlusher flusher(file, 0);
        std::vector<std::byte> buffer = Bytes("kept");
        flusher.Append(buffer, 4, 4);
    }
    EXPECT_EQ(Contents(path), "kept");
    DeleteFileW(path.c_str());
}

TEST(FileFlusherTest, AFailedWriteIsThrownToTheWriter) {
    const std::wstring path = ScratchFile(L"flusher-ro-append-");
    File::Create(path);
    {
        File readOnly = File::OpenRead(path);
        TFileFlusher flusher(readOnly, 0);
        std::vector<std::byte> buffer = Bytes("abc");
        flusher.Append(buffer, 3, 3);
        EXPECT_THROW(flusher.Wait(), Win32Error);
        buffer = Bytes("def");
        EXPECT_THROW(flusher.Append(buffer, 3, 6), Win32Error);
        EXPECT_THROW(flusher.Durable(), Win32Error);
    }
    DeleteFileW(path.c_str());
}

TEST(FileFlusherTest, AFailedFlushIsThrownToTheWriter) {
    const std::wstring path = ScratchFile(L"flusher-ro-");
    File::Create(path).Write("abc", 3);
    {
        File readOnly = File::OpenRead(path);
        TFileFlusher flusher(readOnly, 0);
        flusher.Request(3);
        EXPECT_THROW(flusher.Wait(), Win32Error);
        EXPECT_THROW(flusher.Durable(), Win32Error);
    }
    DeleteFileW(path.c_str());
}

}  // namespace
}  // namespace framework
