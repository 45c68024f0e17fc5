/*
 * Tests the stream and cabinet-binding layer. They cover how TStream32::CopyFrom splits and
 * cancels a copy, how TArcKit answers when no library loads, and how TZipLibrary binds and frees
 * cabinet.dll through a loader that counts its calls. They also cover how
 * TStreamCabinetFileHandler maps handle-based file calls to results and error codes, and how
 * file-backed handle streams report progress and throw errors. Small subclasses of TStream32 and
 * TLibraryLoader replace the real destination and loader so that each test can observe the calls
 * made on them.
 */
#include "framework/CodePage.h"
#include "framework/Win32Error.h"
#include "tests/ziplib/ZipTestSupport.h"
#include "ziplib/akCabGbls.h"
#include "ziplib/ZipLibrary.h"

#include <gtest/gtest.h>

namespace ziplib {
namespace {

// A destination that records the size of every write.
class TRecordingStream32 : public TStream32 {
public:
    // Only writes matter for a destination, so Read returns nothing and Seek and SetSize do
    // nothing.
    size_t Read(void*, size_t) override { return 0; }
    // Records each piece size. When cancelAfterFirst is set, it raises the inherited Cancel flag
    // after the first write, and CopyFrom checks that flag before the next piece.
    size_t Write(const void*, size_t count) override {
        pieces.push_back(count);
        if (cancelAfterFirst) Cancel = true;
        return count;
    }
    int64_t Seek(int64_t, int) override { return 0; }
    void SetSize(int64_t) override {}

    std::vector<size_t> pieces;
    bool cancelAfterFirst = false;
};

TEST(ArcKitTest, CopyFromGoesIn128KiBPiecesUntilCancelled) {
    testing::TMemoryStream source(std::string(300000, 'x'));
    TRecordingStream32 destination;
    EXPECT_EQ(destination.CopyFrom(source, 300000), 300000);
    // 300000 bytes go in 131072-byte pieces: two full pieces make 262144, which leaves 37856 for
    // the last one.
    EXPECT_EQ(destination.pieces, (std::vector<size_t>{131072, 131072, 37856}));

    // Count 0: all of the source, from its start.
    source.Seek(1000, soBeginning);
    TRecordingStream32 whole;
    // The source was left at offset 1000, yet a count of 0 still delivers all 300000 bytes,
    // because CopyFrom rewinds first.
    EXPECT_EQ(whole.CopyFrom(source, 0), 300000);

    TRecordingStream32 cancelled;
    cancelled.cancelAfterFirst = true;
    // The copy stops after the first piece, and only the bytes written before the stop are counted
    // in the result.
    EXPECT_EQ(cancelled.CopyFrom(source, 0), 131072);
}

// Finds no library at all, as on a system without cabinet.dll.
class TNoLibraries : public TLibraryLoader {
public:
    // Counts every attempt and fails each one, so TArcKit must run without a module.
    HMODULE Load(const wchar_t*) override {
        ++loads;
        return nullptr;
    }
    FARPROC Find(HMODULE, const char*) override { return nullptr; }
    void Free(HMODULE) override {}
    int loads = 0;
};

TEST(ArcKitTest, WithoutCabinetDllTheStandInsAnswer) {
    TNoLibraries none;
    const TArcKit arcKit(none);
    // The constructor makes two load attempts, and both fail.
    EXPECT_EQ(none.loads, 2);
    EXPECT_FALSE(arcKit.Fdi().Loaded);
    EXPECT_FALSE(arcKit.Fci().Loaded);
    EXPECT_FALSE(arcKit.Handler());
    // The time zone query still yields a valid result without the cabinet library.
    EXPECT_NE(arcKit.TimeZoneResult(), TIME_ZONE_ID_INVALID);
    ERF error = {};
    // Without a library, the entry points still answer: the two Create calls yield null handles,
    // and each of the other calls shown here returns a true value.
    EXPECT_EQ(arcKit.Fdi().Create(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, cpu80386, &error),
              nullptr);
    EXPECT_TRUE(arcKit.Fdi().IsCabinet(nullptr, 0, nullptr));
    EXPECT_TRUE(arcKit.Fdi().Copy(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(arcKit.Fdi().Destroy(nullptr));
    EXPECT_EQ(arcKit.Fci().Create(&error, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(arcKit.Fci().AddFile(nullptr, nullptr, nullptr, FALSE, nullptr, nullptr, nullptr, 0));
    EXPECT_TRUE(arcKit.Fci().FlushCabinet(nullptr, FALSE, nullptr, nullptr));
    EXPECT_TRUE(arcKit.Fci().FlushFolder(nullptr, nullptr, nullptr));
    EXPECT_TRUE(arcKit.Fci().Destroy(nullptr));
}

// Loads from the system folder, as the library's start-up does, and counts
// what it loads and frees.
class TCountingLoader : public TLibraryLoader {
public:
    HMODULE Load(const wchar_t* name) override {
        // Delegates to the system loader. Only successful loads are counted, while every Free call
        // is counted.
        const HMODULE module = SystemLibraryLoader().Load(name);
        if (module) ++loads;
        return module;
    }
    FARPROC Find(HMODULE module, const char* name) override { return SystemLibraryLoader().Find(module, name); }
    void Free(HMODULE module) override {
        ++frees;
        SystemLibraryLoader().Free(module);
    }
    int loads = 0;
    int frees = 0;
};

TEST(ArcKitTest, TheLibraryStartUpBindsTheSystemsCabinetDllAndItsEndFreesIt) {
    {
        // The default constructor binds the system's cabinet.dll. The bound pointers are compared
        // with GetProcAddress on the module already loaded in the process.
        const TZipLibrary library;
        const TArcKit& arcKit = library.ArcKit();
        EXPECT_TRUE(arcKit.Fdi().Loaded);
        EXPECT_TRUE(arcKit.Fci().Loaded);
        EXPECT_TRUE(arcKit.Handler());
        const HMODULE cabinet = GetModuleHandleW(L"cabinet.dll");
        ASSERT_NE(cabinet, nullptr);
        using TAnyFunction = void (*)();
        EXPECT_EQ(reinterpret_cast<TAnyFunction>(arcKit.Fdi().Create),
                  reinterpret_cast<TAnyFunction>(GetProcAddress(cabinet, "FDICreate")));
        EXPECT_EQ(reinterpret_cast<TAnyFunction>(arcKit.Fci().Destroy),
                  reinterpret_cast<TAnyFunction>(GetProcAddress(cabinet, "FCIDestroy")));
    }
    TCountingLoader counting;
    {
        const TZipLibrary library(counting);
        EXPECT_TRUE(library.ArcKit().Fdi().Loaded);
    }
    // Two modules were loaded and both were freed when the library object was destroyed.
    EXPECT_EQ(counting.loads, 2);
    EXPECT_EQ(counting.frees, 2);
}

TEST(ArcKitTest, TheCabinetHandlerServesFilesByHandle) {
    testing::TTempFolder temp;
    const std::string name = temp / "cabinet.tmp";
    TStreamCabinetFileHandler handler;
    int error = -1;
    // Open returns a handle, or -1 on failure, and sets error to 0 on success.
    const INT_PTR file = handler.Open(name, 0x100 | 2, 0, error);
    ASSERT_NE(file, -1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(handler.Write(file, "cabinet data", 12, error), 12u);
    // After writing 12 bytes and seeking to 8, a 16-byte read gets only the 4 bytes that remain,
    // "data".
    EXPECT_EQ(handler.Seek(file, 8, soBeginning, error), 8);
    EXPECT_EQ(error, 0);
    char buffer[16] = {};
    EXPECT_EQ(handler.Read(file, buffer, 16, error), 4u);
    EXPECT_STREQ(buffer, "data");
    EXPECT_EQ(handler.Close(file, error), 0);
    // A second Close of the same handle fails with -1. The handle is then unknown, so Read returns
    // UINT -1 with ERROR_INVALID_HANDLE.
    EXPECT_EQ(handler.Close(file, error), -1);
    EXPECT_EQ(handler.Read(file, buffer, 1, error), static_cast<UINT>(-1));
    EXPECT_EQ(error, ERROR_INVALID_HANDLE);

    // The streams' failures reach the cabinet API as results and codes.
    const INT_PTR reopened = handler.Open(name, 0, 0, error);
    ASSERT_NE(reopened, -1);
    EXPECT_EQ(handler.Write(reopened, "x", 1, error), 0u);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_EQ(handler.Seek(reopened, -1, soBeginning, error), -1);
    EXPECT_EQ(error, ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(handler.Seek(reopened, 0, 7, error), -1);
    EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
    handler.Close(reopened, error);

    // Delete returns 0 the first time. Deleting again, or opening the deleted file, returns -1
    // with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(handler.Delete(name, error), 0);
    EXPECT_FALSE(testing::Exists(name));
    EXPECT_EQ(handler.Delete(name, error), -1);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(handler.Open(name, 0, 0, error), -1);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST(ArcKitTest, HandleStreamsCountDownWhatIsLeftToRead) {
    testing::TTempFolder temp;
    testing::WriteFileBytes(temp / "in.bin", std::string(1000, 'z'));
    TFileStream32 stream(temp / "in.bin", fmOpenRead | fmShareDenyWrite);
    // The stream lowers the counter that RemainingBytes points at by each read, 1000 to 400 to 0,
    // and fires OnProgress once per read.
    int64_t remaining = 1000;
    int events = 0;
    stream.RemainingBytes = &remaining;
    stream.OnProgress = [&events](THandleStream32&) { ++events; };
    char buffer[600];
    EXPECT_EQ(stream.Read(buffer, 600), 600u);
    // The second read asks for 600 bytes but gets the 400 left in the file.
    EXPECT_EQ(stream.Read(buffer, 600), 400u);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(events, 2);
}

TEST(ArcKitTest, HandleStreamsThrowTheirFailuresNamingTheFile) {
    testing::TTempFolder temp;
    const std::string name = temp / "in.bin";
    testing::WriteFileBytes(name, "abc");
    TFileStream32 stream(name, fmOpenRead | fmShareDenyWrite);
    // Unlike the cabinet handler, the stream throws. A refused write raises Win32Error with the
    // code and the file name, a bad origin raises EStreamError, and opening a missing file raises
    // Win32Error from the constructor.
    try {
        stream.Write("x", 1);
        FAIL() << "a write to a file open for reading was taken";
    } catch (const framework::Win32Error& error) {
        EXPECT_EQ(error.code(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_NE(std::string(error.what()).find("in.bin"), std::string::npos) << error.what();
    }
    try {
        stream.Seek(-1, 7);
        FAIL() << "an invalid origin was taken";
    } catch (const EStreamError& error) {
        EXPECT_STREQ(error.what(), "Invalid seek origin (7)");
    }
    try {
        TFileStream32 missing(temp / "missing.bin", fmOpenRead);
        FAIL() << "a missing file was opened";
    } catch (const framework::Win32Error& error) {
        EXPECT_EQ(error.code(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
}

}  // namespace
}  // namespace ziplib
