/*
 * Checks TFileFlusher: sizes requested after writes through a File are reported by Wait and
 * Durable once flushed, and a failed flush is thrown from both.
 */
#include "framework/FileFlusher.h"
#include "framework/Win32Error.h"

#include <gtest/gtest.h>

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
        // There are fifty requests of one byte each, and Wait reports the last one, 50.
        for (int64_t size = 1; size <= 50; ++size) {
            file.Write("x", 1);
            flusher.Request(size);
        }
        EXPECT_EQ(flusher.Wait(), 50);
        EXPECT_EQ(flusher.Durable(), 50);
    }
    DeleteFileW(path.c_str());
}

TEST(FileFlusherTest, AFailedFlushIsThrownToTheWriter) {
    const std::wstring path = ScratchFile(L"flusher-ro-");
    File::Create(path).Write("abc", 3);
    {
        File readOnly = File::OpenRead(path);
        TFileFlusher flusher(readOnly, 0);
        // Flushing a handle opened for reading fails, and the failure stays, so Durable throws it
        // as well.
        flusher.Request(3);
        EXPECT_THROW(flusher.Wait(), Win32Error);
        EXPECT_THROW(flusher.Durable(), Win32Error);
    }
    DeleteFileW(path.c_str());
}

}  // namespace
}  // namespace framework
