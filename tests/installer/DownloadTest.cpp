#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "installer/PackageFiles.h"
#include "tests/installer/WorkerHarness.h"
#include "tests/support/TestServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

namespace installer {
namespace {

using testing::BasicEdition;
using testing::Edition;
using testing::EditionPaths;
using testing::FullEdition;
using testing::ServeEdition;
using testing::WorkerRun;
using testing_support::FaultServer;
using testing_support::FaultServerUrl;
using testing_support::NewScratchFolder;
using testing_support::NginxUrl;
using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

using Sizes = std::array<int64_t, kPackageFileCount>;

std::wstring TempPath(const std::wstring& tempDir, PackageFile file, const wchar_t* suffix = L"") {
    return tempDir + L"\\" + std::wstring(kPackageFileNames[file]) + suffix;
}

// The Range header of every GET of `path`, in order.
std::vector<std::string> RangesOf(const std::string& path) {
    std::vector<std::string> ranges;
    const std::string prefix = "GET " + path + " HTTP/1.1 ";
    for (const std::string& line : FaultServer::Log()) {
        if (line.starts_with(prefix)) ranges.push_back(line.substr(prefix.size()));
    }
    return ranges;
}

int64_t Total(const Sizes& sizes) {
    return std::accumulate(sizes.begin(), sizes.end(), int64_t{0}, [](int64_t sum, int64_t size) {
        return sum + std::max<int64_t>(size, 0);
    });
}

std::vector<int32_t> PostsOf(const WorkerRun& run, UINT message) {
    std::vector<int32_t> values;
    for (const auto& [posted, value] : run.posts) {
        if (posted == message) values.push_back(value);
    }
    return values;
}

void ExpectCompleteFiles(const std::wstring& tempDir, const std::vector<std::string>& contents,
                         const Sizes& sizes) {
    for (size_t slot = 0; slot < kPackageFileCount; ++slot) {
        const auto file = static_cast<PackageFile>(slot);
        SCOPED_TRACE(framework::WideToUtf8(kPackageFileNames[file]));
        EXPECT_FALSE(framework::FileExists(TempPath(tempDir, file, L".tmp")));
        if (sizes[slot] < 0) {
            EXPECT_FALSE(framework::FileExists(TempPath(tempDir, file)));
            continue;
        }
        ASSERT_TRUE(framework::FileExists(TempPath(tempDir, file)));
        EXPECT_TRUE(ReadWholeFile(TempPath(tempDir, file)) == contents[slot]);
    }
}

bool WaitUntil(const std::function<bool()>& condition, ULONGLONG limitMs = 10000) {
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    do {
        if (condition()) return true;
        Sleep(5);
    } while (GetTickCount64() < deadline);
    return condition();
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override { FaultServer::Reset(); }
};

TEST_F(DownloadTest, EveryFileOfTheEditionArrivesByteForByteFromNginx) {
    const Sizes sizes = {1300000, 524288, 5000, 1048578, 1, 700000, 200000, 60000};
    const std::vector<std::string> contents = ServeEdition(FullEdition(), sizes, 10);
    const std::wstring tempDir = NewScratchFolder(L"nginx") + L"\\temp";
    WorkerRun run(NginxUrl(), tempDir, FullEdition());
    run.Finish();

    EXPECT_TRUE(run.downloaded);
    EXPECT_TRUE(run.window.failures.empty());
    EXPECT_EQ(run.window.pendingProgressHandled, 1);
    ExpectCompleteFiles(tempDir, contents, sizes);
    for (size_t slot = 0; slot < kPackageFileCount; ++slot) EXPECT_EQ(run.settings.FileSizes[slot], sizes[slot]);
    const int64_t total = Total(sizes);
    EXPECT_EQ(run.settings.TotalDownloadSize, total);
    EXPECT_EQ(run.window.displaysShown, 1);
    EXPECT_EQ(run.window.progressMaxima, std::vector<int32_t>{static_cast<int32_t>(total + 20000000)});

    const std::vector<int32_t> fetched = PostsOf(run, kWmSetProgress);
    ASSERT_FALSE(fetched.empty());
    EXPECT_TRUE(std::is_sorted(fetched.begin(), fetched.end()));
    EXPECT_LT(fetched.back(), total);
    const std::vector<int32_t> percentages = PostsOf(run, kWmInstallProgress);
    ASSERT_FALSE(percentages.empty());
    EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end()));
    EXPECT_LE(percentages.back(), 100);
    const auto repeated = std::adjacent_find(percentages.begin(), percentages.end());
    EXPECT_TRUE(repeated == percentages.end() || *repeated == 100) << "a percentage posted twice: " << *repeated;
    EXPECT_EQ(run.window.sizeTexts.front(), L"0MB/3.66MB");
}

TEST_F(DownloadTest, SizesComeFirstThenEachFileInFetchOrderInPiecesOf524289Bytes) {
    const Sizes sizes = {1300000, 524288, 5000, 1048578, 1, 700000, 200000, 60000};
    ServeEdition(FullEdition(), sizes, 20);
    const PackageUrls paths = EditionPaths(FullEdition());
    WorkerRun run(FaultServerUrl(), NewScratchFolder(L"order") + L"\\temp", FullEdition());
    run.Finish();
    ASSERT_TRUE(run.downloaded);

    std::vector<std::string> expected;
    auto head = [&](PackageFile file) { expected.push_back("HEAD " + paths[file] + " HTTP/1.1 -"); };
    auto get = [&](PackageFile file, const char* range) {
        expected.push_back("GET " + paths[file] + " HTTP/1.1 bytes=" + range);
    };
    for (PackageFile file : kSizeRequestOrder) head(file);
    head(SetupZip);
    get(SetupZip, "0-524288");
    get(SetupZip, "524289-1048577");
    get(SetupZip, "1048578-1300000");
    head(MaindbDb);
    get(MaindbDb, "0-524288");
    head(ExeIco);
    get(ExeIco, "0-5000");
    head(UninstallExe);
    get(UninstallExe, "0-60000");
    head(TestFlashZip);
    get(TestFlashZip, "0-524288");
    get(TestFlashZip, "524289-1048577");
    head(TestFlash2Zip);
    get(TestFlash2Zip, "0-1");
    head(TestFlash3Zip);
    get(TestFlash3Zip, "0-524288");
    get(TestFlash3Zip, "524289-700000");
    head(PlayFlashZip);
    get(PlayFlashZip, "0-200000");
    EXPECT_EQ(FaultServer::Log(), expected);
}

TEST_F(DownloadTest, APartialFileResumesAndACompleteOneIsNeitherSizedAgainNorFetched) {
    const Sizes sizes = {1500000, 3000, -1, 4000, 0, -1, -1, 5000};
    const std::vector<std::string> contents = ServeEdition(BasicEdition(), sizes, 30);
    const PackageUrls paths = EditionPaths(BasicEdition());
    const std::wstring tempDir = NewScratchFolder(L"resume");
    WriteWholeFile(TempPath(tempDir, SetupZip, L".tmp"), contents[SetupZip].substr(0, 1000000));
    WriteWholeFile(TempPath(tempDir, MaindbDb), contents[MaindbDb]);

    WorkerRun run(FaultServerUrl(), tempDir, BasicEdition());
    run.Finish();

    EXPECT_TRUE(run.downloaded);
    EXPECT_EQ(RangesOf(paths[SetupZip]), std::vector<std::string>{"bytes=1000000-1500000"});
    EXPECT_TRUE(RangesOf(paths[MaindbDb]).empty());
    const std::vector<std::string> log = FaultServer::Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "HEAD " + paths[MaindbDb] + " HTTP/1.1 -"), 1)
        << "only the size request of the total";
    EXPECT_EQ(run.settings.TotalDownloadSize, 1500000 + 3000 + 4000 + 5000);
    // A file of size 0 on the server is skipped like one that is not chosen.
    EXPECT_TRUE(RangesOf(paths[TestFlash2Zip]).empty());
    Sizes present = sizes;
    present[TestFlash2Zip] = -1;
    ExpectCompleteFiles(tempDir, contents, present);
}

// A fault on one file of the basic edition, and how the download must end:
// with every file in place, or with the file's message and no install.
struct FaultCase {
    const char* name;
    PackageFile file;
    const char* mode;
    const char* value;
    int times;
    size_t partialBytes;          // of the file, placed before the run
    std::string failure;          // "" when the download must succeed; else the message after "[name]"
    std::vector<std::string> ranges;  // of the file's GETs; empty: not checked
};

TEST_F(DownloadTest, EveryFaultEndsInTheWholeFileOrInTheFilesMessageWithoutInstall) {
    const Sizes sizes = {1300000, 3000, -1, 4000, 2000, -1, -1, 5000};
    const PackageUrls paths = EditionPaths(BasicEdition());
    const std::string setupUrl = FaultServerUrl() + paths[SetupZip];
    const FaultCase cases[] = {
        {"Range ignored: the whole file replaces the partial data", SetupZip, "ignore-range", "0", -1, 700000, "",
         {"bytes=700000-1224288"}},
        {"short pieces: each next range starts behind the bytes received", SetupZip, "short", "400000", -1, 0, "",
         {"bytes=0-524288", "bytes=400000-924288", "bytes=800000-1300000", "bytes=1200000-1300000"}},
        {"HEAD names a larger size: 416 at the file's end completes it", SetupZip, "head-length", "1000", -1, 0, "",
         {"bytes=0-524288", "bytes=524289-1048577", "bytes=1048578-1301000", "bytes=1300000-1301000"}},
        {"HEAD fails for an optional file: it is skipped", TestFlash2Zip, "head-status", "500", -1, 0, "", {}},
        {"a part that starts elsewhere", SetupZip, "wrong-start", "10", -1, 0,
         "The answer to a request for the bytes from 0 was \"HTTP/1.1 206 Partial Content\" with Content-Range "
         "\"bytes 10-524288/1300000\"",
         {"bytes=0-524288"}},
        {"a part without data", SetupZip, "empty", "0", -1, 0,
         "The server sent no new data for the range 0-524288 of " + setupUrl, {"bytes=0-524288"}},
        {"a dropped connection", SetupZip, "drop", "200000", -1, 0,
         "The connection closed after 200000 of 524289 bytes from " + setupUrl, {"bytes=0-524288"}},
        {"404 for one file", MaindbDb, "status", "404", -1, 0, "HTTP/1.1 404 Not Found", {}},
        {"500 for one file", SetupZip, "status", "500", -1, 0, "HTTP/1.1 500 Internal Server Error", {}},
    };
    uint32_t seed = 40;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer::Reset();
        const std::vector<std::string> contents = ServeEdition(BasicEdition(), sizes, ++seed);
        FaultServer::SetFault(paths[c.file], c.mode, c.value, c.times);
        const std::wstring tempDir = NewScratchFolder(L"fault");
        if (c.partialBytes) {
            WriteWholeFile(TempPath(tempDir, c.file, L".tmp"), contents[c.file].substr(0, c.partialBytes));
        }
        WorkerRun run(FaultServerUrl(), tempDir, BasicEdition());
        run.Finish();

        if (!c.ranges.empty()) {
            EXPECT_EQ(RangesOf(paths[c.file]), c.ranges);
        }
        if (c.failure.empty()) {
            EXPECT_TRUE(run.downloaded);
            EXPECT_TRUE(run.window.failures.empty());
            Sizes expected = sizes;
            if (c.mode == std::string("head-status")) expected[c.file] = -1;
            ExpectCompleteFiles(tempDir, contents, expected);
        } else {
            EXPECT_FALSE(run.downloaded);
            EXPECT_EQ(run.window.pendingProgressHandled, 0);
            const std::wstring message =
                L"[" + std::wstring(kPackageFileNames[c.file]) + L"]" + framework::Utf8ToWide(c.failure);
            EXPECT_EQ(run.window.failures, std::vector<std::wstring>{message});
            EXPECT_FALSE(framework::FileExists(TempPath(tempDir, c.file)));
        }
    }
}

TEST_F(DownloadTest, AnExistingPartialFileThatCannotBeOpenedEndsTheWorkerWithoutAWord) {
    const Sizes sizes = {1300000, 3000, -1, 4000, 2000, -1, -1, 5000};
    const std::vector<std::string> contents = ServeEdition(BasicEdition(), sizes, 45);
    const std::wstring tempDir = NewScratchFolder(L"locked");
    const std::wstring partialPath = TempPath(tempDir, SetupZip, L".tmp");
    WriteWholeFile(partialPath, contents[SetupZip].substr(0, 1000));
    // Held open by someone else who lets nobody write.
    framework::File locked = framework::File::OpenRead(partialPath, FILE_SHARE_READ);
    WorkerRun run(FaultServerUrl(), tempDir, BasicEdition());
    run.Finish();
    EXPECT_FALSE(run.downloaded);
    EXPECT_FALSE(run.downloadFailed);
    EXPECT_TRUE(run.window.failures.empty());
    EXPECT_TRUE(RangesOf(EditionPaths(BasicEdition())[SetupZip]).empty());
}

TEST_F(DownloadTest, AFailureOutsideTheFetchOfAFileRaisesOnDownloadFailed) {
    ServeEdition(BasicEdition(), {10, 10, -1, 10, 10, -1, -1, 10}, 46);
    WorkerRun run(FaultServerUrl(), NewScratchFolder(L"outside"), BasicEdition());
    run.window.failDisplay = true;
    run.Finish();
    EXPECT_TRUE(run.downloadFailed);
    EXPECT_FALSE(run.downloaded);
    EXPECT_TRUE(run.window.failures.empty());
}

TEST_F(DownloadTest, AConnectionDroppedMidPieceKeepsWhatArrivedAndTheNextRunResumesBehindIt) {
    const Sizes sizes = {1300000, 3000, -1, 4000, 2000, -1, -1, 5000};
    const std::vector<std::string> contents = ServeEdition(BasicEdition(), sizes, 50);
    const PackageUrls paths = EditionPaths(BasicEdition());
    FaultServer::SetFault(paths[SetupZip], "drop", "200000", 2);
    const std::wstring tempDir = NewScratchFolder(L"dropped");
    {
        WorkerRun first(FaultServerUrl(), tempDir, BasicEdition());
        first.Finish();
        EXPECT_FALSE(first.downloaded);
        EXPECT_EQ(first.window.failures.size(), 1u);
    }
    EXPECT_TRUE(ReadWholeFile(TempPath(tempDir, SetupZip, L".tmp")) == contents[SetupZip].substr(0, 200000));
    {
        // The fault strikes once more, in the middle of the next piece.
        WorkerRun second(FaultServerUrl(), tempDir, BasicEdition());
        second.Finish();
        EXPECT_FALSE(second.downloaded);
    }
    EXPECT_TRUE(ReadWholeFile(TempPath(tempDir, SetupZip, L".tmp")) == contents[SetupZip].substr(0, 400000));
    WorkerRun third(FaultServerUrl(), tempDir, BasicEdition());
    third.Finish();
    EXPECT_TRUE(third.downloaded);
    EXPECT_EQ(RangesOf(paths[SetupZip]),
              (std::vector<std::string>{"bytes=0-524288", "bytes=200000-724288", "bytes=400000-924288",
                                        "bytes=924289-1300000"}));
    ExpectCompleteFiles(tempDir, contents, sizes);
}

TEST_F(DownloadTest, APauseHoldsTheWorkerWithEveryReceivedByteWrittenAndResumeCarriesOn) {
    const Sizes sizes = {1300000, 3000, -1, 4000, 2000, -1, -1, 5000};
    const std::vector<std::string> contents = ServeEdition(BasicEdition(), sizes, 60);
    const PackageUrls paths = EditionPaths(BasicEdition());
    FaultServer::SetFault(paths[SetupZip], "throttle", "400000");
    const std::wstring tempDir = NewScratchFolder(L"pause");
    const std::wstring partialPath = TempPath(tempDir, SetupZip, L".tmp");
    WorkerRun run(FaultServerUrl(), tempDir, BasicEdition());
    run.Start();
    // Paused while its first piece comes in.
    ASSERT_TRUE(WaitUntil([&] { return RangesOf(paths[SetupZip]).size() == 1; }));
    run.Thread().Pause();
    // Within a piece the partial file grows only when the pause writes out
    // what has arrived.
    ASSERT_TRUE(WaitUntil([&] { return framework::FileExists(partialPath) && ReadWholeFile(partialPath).size() > 0; }));
    const std::string held = ReadWholeFile(partialPath);
    // At 400000 bytes a second a piece takes 1.3 s: a worker that did not
    // hold would have written its piece and asked for the next within this
    // window, as the resumed one asks below.
    constexpr ULONGLONG kWindowMs = 3000;
    EXPECT_FALSE(WaitUntil([&] {
        return RangesOf(paths[SetupZip]).size() > 1 || ReadWholeFile(partialPath).size() != held.size();
    }, kWindowMs)) << "the paused worker went on";
    EXPECT_GT(held.size(), 0u);
    EXPECT_LT(held.size(), 524289u) << "the pause waited for the whole piece";
    EXPECT_TRUE(held == contents[SetupZip].substr(0, held.size()));
    const size_t requests = RangesOf(paths[SetupZip]).size();

    run.Thread().Resume();
    EXPECT_TRUE(WaitUntil([&] { return RangesOf(paths[SetupZip]).size() > requests; }, kWindowMs))
        << "the resumed worker did not ask within the window";
    run.Finish();
    EXPECT_TRUE(run.downloaded);
    const std::vector<std::string> ranges = RangesOf(paths[SetupZip]);
    ASSERT_GT(ranges.size(), requests);
    EXPECT_TRUE(ranges[requests].starts_with("bytes=" + std::to_string(held.size()) + "-")) << ranges[requests];
    ExpectCompleteFiles(tempDir, contents, sizes);
}

TEST_F(DownloadTest, AStopEndsTheWorkerMidPieceWithoutAWordOrAnInstall) {
    const Sizes sizes = {1300000, 3000, -1, 4000, 2000, -1, -1, 5000};
    const std::vector<std::string> contents = ServeEdition(BasicEdition(), sizes, 61);
    const PackageUrls paths = EditionPaths(BasicEdition());
    FaultServer::SetFault(paths[SetupZip], "throttle", "400000");
    const std::wstring tempDir = NewScratchFolder(L"stop");
    const std::wstring partialPath = TempPath(tempDir, SetupZip, L".tmp");
    WorkerRun run(FaultServerUrl(), tempDir, BasicEdition());
    run.Start();
    ASSERT_TRUE(WaitUntil([&] { return RangesOf(paths[SetupZip]).size() == 1; }));
    // A piece takes 1.3 s at this rate: the stop ends it well within the
    // wait the window gives the worker when it closes.
    const ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(run.Thread().StopAndWait(5000));
    EXPECT_LT(GetTickCount64() - start, 1300u) << "the stop waited for the piece";
    run.Finish();
    EXPECT_FALSE(run.downloaded);
    EXPECT_FALSE(run.downloadFailed);
    EXPECT_TRUE(run.window.failures.empty());
    EXPECT_EQ(RangesOf(paths[SetupZip]).size(), 1u);
    // What arrived is kept for the next run.
    const std::string held = ReadWholeFile(partialPath);
    EXPECT_LT(held.size(), 524289u);
    EXPECT_TRUE(held == contents[SetupZip].substr(0, held.size()));
}

}  // namespace
}  // namespace installer
