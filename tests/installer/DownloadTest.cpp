/*
 * Runs the download worker end to end through WorkerRun against test servers: nginx over HTTP and
 * HTTPS, and a fault server that logs each request and can be told to misbehave. It then checks
 * the files left in the temp folder, the requests made and what the test window received. Each
 * test first lays out the temp folder with partial files, complete files and kept validators,
 * serves an edition whose bytes are fixed by a seed, and sets any faults. It then runs the worker
 * and compares every file byte for byte with what the server holds. Sizes hold one entry per
 * package slot, with -1 for a file outside the edition. The expected ranges follow two rules: a
 * piece spans at most 524289 bytes, both ends included, and a resume without a validator first
 * asks again for the last 65536 bytes held.
 */
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "installer/DownloadedPackage.h"
#include "installer/PackageFiles.h"
#include "tests/installer/WorkerHarness.h"
#include "tests/support/TestServers.h"
#include "tests/support/TrustedRoots.h"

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

// The .tmp suffix names a file's partial data and .validator the validator kept for it; no suffix
// names the complete file.
std::wstring TempPath(const std::wstring& tempDir, PackageFile file, const wchar_t* suffix = L"") {
    return tempDir + L"\\" + std::wstring(kPackageFileNames[file]) + suffix;
}

// The Range header of every GET of `path`, in order.
std::vector<std::string> RangesOf(const std::string& path) {
    std::vector<std::string> ranges;
    const std::string prefix = "GET " + path + " HTTP/1.1 ";
    for (const std::string& line : FaultServer::Log()) {
        // Each log line reads "METHOD path HTTP/1.1 " followed by the Range header, which HEAD
        // lines show as "-". The ranges come back in request order, across every run since the
        // last Reset.
        if (line.starts_with(prefix)) ranges.push_back(line.substr(prefix.size()));
    }
    return ranges;
}

// Only sizes of 0 or more count, so the -1 of a file outside the edition adds nothing.
int64_t Total(const Sizes& sizes) {
    return std::accumulate(sizes.begin(), sizes.end(), int64_t{0}, [](int64_t sum, int64_t size) {
        return sum + std::max<int64_t>(size, 0);
    });
}

// The run records each post as a message and its value; this keeps the values of one message, in
// posting order.
std::vector<int32_t> PostsOf(const WorkerRun& run, UINT message) {
    std::vector<int32_t> values;
    for (const auto& [posted, value] : run.posts) {
        if (posted == message) values.push_back(value);
    }
    return values;
}

// A complete run leaves no .tmp file for any slot. A file outside the edition must not exist at
// all, and every other file must equal the served bytes.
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

// The condition is checked once more after the deadline, so one met during the last sleep still
// counts.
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
    // Each test starts from a reset fault server, so its log holds only the test's own requests.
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
    for (size_t slot = 0; slot < kPackageFileCount; ++slot) EXPECT_EQ(run.window.fileSizes[slot], sizes[slot]);
    const int64_t total = Total(sizes);
    EXPECT_EQ(run.window.totalDownloadSize, total);
    EXPECT_EQ(run.window.displaysShown, 1);
    // The bar's maximum is set once, to the total plus 20000000. Here it is unscaled, as that sum
    // fits in 32 bits; compare the 5 GiB test.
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
    // Percentages never fall and never repeat, except 100, which is posted each time it comes.
    EXPECT_TRUE(repeated == percentages.end() || *repeated == 100) << "a percentage posted twice: " << *repeated;
    // The first size text shows nothing fetched of the 3837867-byte total, which is 3.66 MB.
    EXPECT_EQ(run.window.sizeTexts.front(), L"0MB/3.66MB");
}

// Over HTTPS with WinINet's certificate checks: the server's certificate,
// once this prefix trusts it, lets every file arrive in its ranged pieces;
// a server whose certificate nobody vouches for (and for another name) is
// refused before a byte arrives.
TEST_F(DownloadTest, OverHttpsEveryFileArrivesFromATrustedServerAndAnUntrustedOneIsRefused) {
    const testing_support::TrustedRoots trusted(testing_support::TrustedRootsFolder());
    // With no trusted root in the folder the trusted run could not succeed, so the test stops
    // here.
    ASSERT_GT(trusted.Count(), 0u);
    const Sizes sizes = {1300000, 524288, 5000, 1048578, 1, 700000, 200000, 60000};
    const std::vector<std::string> contents = ServeEdition(FullEdition(), sizes, 11);
    const std::wstring tempDir = NewScratchFolder(L"https") + L"\\temp";
    WorkerRun run(testing_support::NginxHttpsUrl(), tempDir, FullEdition());
    run.Finish();
    EXPECT_TRUE(run.downloaded);
    EXPECT_TRUE(run.window.failures.empty());
    ExpectCompleteFiles(tempDir, contents, sizes);

    const std::wstring refusedDir = NewScratchFolder(L"https-refused") + L"\\temp";
    WorkerRun refused(testing_support::UntrustedHttpsUrl(), refusedDir, FullEdition());
    refused.Finish();
    EXPECT_FALSE(refused.downloaded);
    // The untrusted server must yield exactly one message, and none of the edition's files may
    // appear.
    ASSERT_EQ(refused.window.failures.size(), 1u);
    // WinINet's refusals of a certificate: an unknown authority, another
    // name, no revocation check, an invalid certificate.
    const std::string failure = framework::WideToUtf8(refused.window.failures[0]);
    const bool certificateRefused = std::ranges::any_of(
        std::array{"(error 12045)", "(error 12038)", "(error 12057)", "(error 12055)", "(error 12169)"},
        [&](const char* code) { return failure.find(code) != std::string::npos; });
    EXPECT_TRUE(certificateRefused) << failure;
    for (size_t slot = 0; slot < kPackageFileCount; ++slot) {
        EXPECT_FALSE(framework::FileExists(TempPath(refusedDir, static_cast<PackageFile>(slot))));
    }
}

// The log must match request for request. Each piece's range ends 524288 past its start or at the
// file's size, whichever comes first. So setup.zip's 1300000 bytes take three GETs, and the 1-byte
// TestFlash2.zip takes one range, 0-1.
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
    // All files are sized first, for the total, and each file is sized once more right before its
    // own GETs.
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

// The 1000000-byte partial setup.zip, kept with the server's validator, resumes with a single
// range, since the remaining 500000 bytes fit one piece. Maindb.db lies complete with its
// validator, so nothing of it is fetched.
TEST_F(DownloadTest, APartialFileResumesAndACompleteOneIsNeitherSizedAgainNorFetched) {
    const Sizes sizes = {1500000, 3000, -1, 4000, 0, -1, -1, 5000};
    const std::vector<std::string> contents = ServeEdition(BasicEdition(), sizes, 30);
    const PackageUrls paths = EditionPaths(BasicEdition());
    const std::wstring tempDir = NewScratchFolder(L"resume");
    WriteWholeFile(TempPath(tempDir, SetupZip, L".tmp"), contents[SetupZip].substr(0, 1000000));
    WriteWholeFile(TempPath(tempDir, MaindbDb), contents[MaindbDb]);
    // As the run that fetched them kept them.
    testing::KeepServerValidator(tempDir, BasicEdition(), SetupZip);
    testing::KeepServerValidator(tempDir, BasicEdition(), MaindbDb);
    // The Reset empties the log, so the checks below see only the run's requests.
    FaultServer::Reset();

    WorkerRun run(FaultServerUrl(), tempDir, BasicEdition());
    run.Finish();

    EXPECT_TRUE(run.downloaded);
    EXPECT_EQ(RangesOf(paths[SetupZip]), std::vector<std::string>{"bytes=1000000-1500000"});
    EXPECT_TRUE(RangesOf(paths[MaindbDb]).empty());
    const std::vector<std::string> log = FaultServer::Log();
    // Maindb.db's single HEAD is the one every file gets for the total. The HEAD before a file's
    // GETs is not sent for a file that is already complete.
    EXPECT_EQ(std::count(log.begin(), log.end(), "HEAD " + paths[MaindbDb] + " HTTP/1.1 -"), 1)
        << "only the size request of the total";
    EXPECT_EQ(run.window.totalDownloadSize, 1500000 + 3000 + 4000 + 5000);
    // A file of size 0 on the server is skipped like one that is not chosen.
    EXPECT_TRUE(RangesOf(paths[TestFlash2Zip]).empty());
    Sizes present = sizes;
    present[TestFlash2Zip] = -1;
    ExpectCompleteFiles(tempDir, contents, present);
}

// Short waits, so that the faults that stall end the test quickly.
DownloadLimits QuickLimits() {
    DownloadLimits limits;
    // MaxRetries of 2 gives three attempts in all, as the stall test counts. Retry delays start at
    // 50 ms and are capped at 2000 ms.
    limits.Timeouts = {2000, 2000, 1000};
    limits.MaxRetries = 2;
    limits.FirstRetryDelayMs = 50;
    limits.MaxRetryDelayMs = 2000;
    return limits;
}

// The edition's files as the server holds them now (a fault may swap one).
std::vector<std::string> ServedContents(const Sizes& sizes) {
    const PackageUrls paths = EditionPaths(BasicEdition());
    std::vector<std::string> contents(kPackageFileCount);
    for (size_t slot = 0; slot < kPackageFileCount; ++slot) {
        // These are read back after the run, since a swap fault replaces the served bytes mid-run.
        if (sizes[slot] >= 0) contents[slot] = testing_support::ServedFile(paths[slot]);
    }
    return contents;
}

// What lies in the temp folder for the faulty file before the run.
enum class Partial {
    None,
    Prefix,             // the file's first bytes, with the server's validator
    PrefixUnvalidated,  // the file's first bytes, without a validator
    OtherUnvalidated,   // other bytes, without a validator
    OtherVersion,       // other bytes, with the validator of another version
    Larger,             // more bytes than the file has, with the server's validator
};

// These are FaultServer::SetFault's arguments. As the cases use them, times -1 leaves a fault on
// for good, while 1 or 2 limits it to that many requests. after lets that many matching requests
// pass first.
struct Fault {
    const char* path;  // nullptr: the case's file
    const char* mode;
    const char* value = "0";
    int times = -1;
    int after = 0;
    const char* method = "";
};

// A misbehaving server, and how the download must end: with every file
// byte-identical to the server's, or with the file's message (the text
// after "[name]" starts with `failure`), after which a run against a sound
// server completes. Never with a wrong file.
struct FaultCase {
    const char* name;
    PackageFile file;
    std::vector<Fault> faults;
    Partial partial = Partial::None;
    std::string failure;              // "" when the download must succeed
    std::vector<std::string> ranges;  // of the file's first GETs; empty: not checked
};

TEST_F(DownloadTest, EveryFaultEndsInTheServersFilesOrInTheFilesMessageAndASoundRunThenCompletes) {
    const Sizes sizes = {1300000, 3000, -1, 4000, 2000, -1, -1, 5000};
    const PackageUrls paths = EditionPaths(BasicEdition());
    const std::string setupUrl = FaultServerUrl() + paths[SetupZip];
    const std::string webPage = "The server sent a web page (text/html) instead of the file";
    // Some worked ranges. A Prefix partial of 700000 bytes resumes at 700000-1224288. With
    // 400000-byte short pieces, each next range starts where the data stopped: 400000, 800000,
    // 1200000. An unvalidated partial first asks 634464-1158752, its last 65536 bytes again. With
    // two busy answers, the first range is asked three times before the second piece.
    const FaultCase cases[] = {
        {"Range ignored: the whole file replaces the partial data", SetupZip, {{nullptr, "ignore-range"}},
         Partial::Prefix, "", {"bytes=700000-1224288"}},
        {"short pieces: each next range starts behind the bytes received", SetupZip, {{nullptr, "short", "400000"}},
         Partial::None, "", {"bytes=0-524288", "bytes=400000-924288", "bytes=800000-1300000", "bytes=1200000-1300000"}},
        {"HEAD names a larger size", SetupZip, {{nullptr, "head-length", "1000"}}, Partial::None,
         "The server named the file's size as 1301000 bytes, but its answer for the bytes from 0 names 1300000",
         {"bytes=0-524288"}},
        {"HEAD names a smaller size", SetupZip, {{nullptr, "head-length", "-1000"}}, Partial::None,
         "The server named the file's size as 1299000 bytes, but its answer for the bytes from 0 names 1300000",
         {"bytes=0-524288"}},
        {"HEAD names 0 bytes for a required file", SetupZip, {{nullptr, "head-size", "0"}}, Partial::None,
         "The server named a size of 0 bytes for " + setupUrl, {}},
        {"HEAD refused for an optional file: the edition has none, it is skipped", TestFlash2Zip,
         {{nullptr, "head-status", "404"}}, Partial::None, "", {}},
        {"HEAD failing for good for an optional file: tried again, then its message", TestFlash2Zip,
         {{nullptr, "head-status", "500"}}, Partial::None, "HTTP/1.1 500 Internal Server Error", {}},
        {"HEAD failing for good for a required file: tried again, then its message", SetupZip,
         {{nullptr, "head-status", "500"}}, Partial::None, "HTTP/1.1 500 Internal Server Error", {}},
        {"a size request that fails once is tried again", SetupZip, {{nullptr, "head-status", "500", 1}},
         Partial::None, "", {"bytes=0-524288"}},
        {"a size request that stalls once is tried again", SetupZip, {{nullptr, "stall", "0", 1, 0, "HEAD"}},
         Partial::None, "", {"bytes=0-524288"}},
        {"the file's own size request fails once, and is tried again", SetupZip,
         {{nullptr, "head-status", "503", 1, 1}}, Partial::None, "", {"bytes=0-524288"}},
        {"a part that starts elsewhere", SetupZip, {{nullptr, "wrong-start", "10"}}, Partial::None,
         "The answer to a request for the bytes from 0 was \"HTTP/1.1 206 Partial Content\" with Content-Range "
         "\"bytes 10-524288/1300000\"",
         {"bytes=0-524288"}},
        {"a part without data", SetupZip, {{nullptr, "empty"}}, Partial::None,
         "The answer for the bytes 0-524288 names a length of 0 bytes", {"bytes=0-524288"}},
        {"every connection dropped mid-piece: each attempt resumes", SetupZip, {{nullptr, "drop", "200000"}},
         Partial::None, "", {"bytes=0-524288", "bytes=200000-724288", "bytes=400000-924288"}},
        {"a connection reset mid-body", SetupZip, {{nullptr, "reset", "300000", 2}}, Partial::None, "",
         {"bytes=0-524288"}},
        {"404 for one file", MaindbDb, {{nullptr, "status", "404"}}, Partial::None, "HTTP/1.1 404 Not Found", {}},
        {"500 for every GET: tried again, then given up", SetupZip, {{nullptr, "status", "500", -1, 0, "GET"}},
         Partial::None, "HTTP/1.1 500 Internal Server Error", {"bytes=0-524288", "bytes=0-524288", "bytes=0-524288"}},
        {"503 with Retry-After, twice", SetupZip, {{nullptr, "busy", "1", 2, 0, "GET"}}, Partial::None, "",
         {"bytes=0-524288", "bytes=0-524288", "bytes=0-524288", "bytes=524289-1048577"}},
        {"a captive portal's page for every URL", SetupZip, {{"*", "portal"}}, Partial::None, webPage, {}},
        {"a captive portal's page for one piece", SetupZip, {{nullptr, "portal", "0", 1, 1, "GET"}}, Partial::None,
         webPage, {"bytes=0-524288", "bytes=524289-1048577"}},
        {"a gzip-coded part", SetupZip, {{nullptr, "gzip", "0", 1, 1}}, Partial::None,
         "The server sent the file coded as \"gzip\"", {"bytes=0-524288", "bytes=524289-1048577"}},
        {"a partial file of another version starts again from byte 0", SetupZip, {}, Partial::OtherVersion, "",
         {"bytes=0-524288", "bytes=524289-1048577"}},
        {"a partial file without a validator resumes once its last bytes match the server's", SetupZip, {},
         Partial::PrefixUnvalidated, "", {"bytes=634464-1158752", "bytes=1158753-1300000"}},
        {"a partial file without a validator whose last bytes differ starts again from byte 0", SetupZip, {},
         Partial::OtherUnvalidated, "", {"bytes=634464-1158752", "bytes=0-524288", "bytes=524289-1048577"}},
        {"a partial file larger than the file starts again from byte 0", SetupZip, {}, Partial::Larger, "",
         {"bytes=0-524288", "bytes=524289-1048577"}},
        {"the file swapped between pieces: its new version comes whole", SetupZip,
         {{nullptr, "swap", "77", 1, 1, "GET"}}, Partial::None, "", {"bytes=0-524288", "bytes=524289-1048577"}},
        {"a stall before the answer's head", SetupZip, {{nullptr, "stall", "0", 1, 0, "GET"}}, Partial::None, "",
         {"bytes=0-524288", "bytes=0-524288"}},
        {"a stall mid-body", SetupZip, {{nullptr, "stall-body", "300000", 1}}, Partial::None, "", {}},
        {"a redirect loop", SetupZip, {{nullptr, "redirect", "/2014BRELT_install/Ortil/setup.zip", -1, 0, "GET"}},
         Partial::None, "More than 5 redirects from " + setupUrl, {}},
    };
    // Each case serves files made from its own seed, 41 onward, so no case finds another's bytes.
    uint32_t seed = 40;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer::Reset();
        const std::vector<std::string> served = ServeEdition(BasicEdition(), sizes, ++seed);
        const std::wstring tempDir = NewScratchFolder(L"fault");
        const std::wstring partialPath = TempPath(tempDir, c.file, L".tmp");
        const std::string& bytes = served[c.file];
        switch (c.partial) {
            case Partial::None:
                break;
            case Partial::Prefix:
            case Partial::PrefixUnvalidated:
                // Prefix and PrefixUnvalidated hold the same 700000 served bytes and differ only
                // in the validator written below. OtherUnvalidated and OtherVersion likewise share
                // 700000 bytes from seed 999.
                WriteWholeFile(partialPath, bytes.substr(0, 700000));
                break;
            case Partial::OtherUnvalidated:
            case Partial::OtherVersion:
                WriteWholeFile(partialPath, testing_support::PackageBytes(700000, 999));
                break;
            case Partial::Larger:
                // Larger is the whole served file with 1000 more bytes behind it.
                WriteWholeFile(partialPath, bytes + std::string(1000, 'x'));
                break;
        }
        // OtherVersion keeps a validator the server never sends, Prefix and Larger keep the
        // server's own, and the two unvalidated kinds keep none.
        if (c.partial == Partial::OtherVersion) {
            DownloadedPackage(tempDir, c.file).KeepValidator("\"an older version\"");
        } else if (c.partial != Partial::None && c.partial != Partial::PrefixUnvalidated &&
                   c.partial != Partial::OtherUnvalidated) {
            testing::KeepServerValidator(tempDir, BasicEdition(), c.file);
        }
        for (const Fault& fault : c.faults) {
            // A null path aims the fault at the case's file; "*" in the portal case aims it at
            // every URL.
            FaultServer::SetFault(fault.path ? fault.path : paths[c.file], fault.mode, fault.value, fault.times,
                                  fault.after, fault.method);
        }
        WorkerRun run(FaultServerUrl(), tempDir, BasicEdition(), QuickLimits());
        run.Finish();

        if (!c.ranges.empty()) {
            std::vector<std::string> ranges = RangesOf(paths[c.file]);
            // Only the first GETs are compared. The log is cut to the expected count, so a log
            // with fewer GETs still fails.
            ranges.resize(std::min(ranges.size(), c.ranges.size()));
            EXPECT_EQ(ranges, c.ranges);
        }
        if (c.failure.empty()) {
            EXPECT_TRUE(run.downloaded);
            for (const std::wstring& failure : run.window.failures) ADD_FAILURE() << framework::WideToUtf8(failure);
            Sizes expected = sizes;
            // The optional file the server refuses is not part of the edition.
            if (c.faults.size() == 1 && c.faults[0].mode == std::string("head-status") &&
                c.faults[0].value == std::string("404")) {
                expected[c.file] = -1;
            }
            // Files are compared with what the server holds after the run, which differs from the
            // served bytes after a swap.
            ExpectCompleteFiles(tempDir, ServedContents(sizes), expected);
            continue;
        }
        EXPECT_FALSE(run.downloaded);
        // A failed run leaves pendingProgressHandled at 0, where the complete nginx run reaches 1.
        EXPECT_EQ(run.window.pendingProgressHandled, 0);
        const std::wstring prefix = L"[" + std::wstring(kPackageFileNames[c.file]) + L"]";
        ASSERT_EQ(run.window.failures.size(), 1u);
        EXPECT_TRUE(run.window.failures[0].starts_with(prefix + framework::Utf8ToWide(c.failure)))
            << framework::WideToUtf8(run.window.failures[0]);
        EXPECT_FALSE(framework::FileExists(TempPath(tempDir, c.file)));

        // The second run, against a sound server over the same folder, must finish from whatever
        // the failure left.
        FaultServer::Reset();
        WorkerRun second(FaultServerUrl(), tempDir, BasicEdition(), QuickLimits());
        second.Finish();
        EXPECT_TRUE(second.downloaded) << "the run after the failure";
        ExpectCompleteFiles(tempDir, ServedContents(sizes), sizes);
    }
}

TEST_F(DownloadTest, AServerThatStallsForEverEndsTheRunWithinItsTimeOutsAndRetries) {
    const Sizes sizes = {1300000, 3000, -1, 4000, 2000, -1, -1, 5000};
    ServeEdition(BasicEdition(), sizes, 47);
    const PackageUrls paths = EditionPaths(BasicEdition());
    // Every GET of setup.zip stalls while the HEADs are answered, so each attempt runs into a
    // time-out.
    FaultServer::SetFault(paths[SetupZip], "stall", "0", -1, 0, "GET");
    const DownloadLimits limits = QuickLimits();
    WorkerRun run(FaultServerUrl(), NewScratchFolder(L"stalled"), BasicEdition(), limits);
    const ULONGLONG started = GetTickCount64();
    run.Finish();
    const ULONGLONG took = GetTickCount64() - started;
    EXPECT_FALSE(run.downloaded);
    ASSERT_EQ(run.window.failures.size(), 1u);
    EXPECT_TRUE(run.window.failures[0].starts_with(L"[setup.zip]HttpSendRequestW failed for "))
        << framework::WideToUtf8(run.window.failures[0]);
    // One first attempt plus MaxRetries retries gives three GETs with QuickLimits.
    EXPECT_EQ(RangesOf(paths[SetupZip]).size(), static_cast<size_t>(limits.MaxRetries + 1));
    // Three waits of a second each and two short delays, with room for a
    // slow machine; a worker without time-outs waits for ten minutes.
    EXPECT_LT(took, 15000u);
}

TEST_F(DownloadTest, ACompleteFileOfAnotherVersionIsFetchedAgainAndOneOfUnknownVersionOnceItsLastBytesMatch) {
    const Sizes sizes = {1300000, 3000, -1, 4000, 2000, -1, -1, 5000};
    const std::vector<std::string> contents = ServeEdition(BasicEdition(), sizes, 48);
    const PackageUrls paths = EditionPaths(BasicEdition());
    const std::wstring tempDir = NewScratchFolder(L"stale");
    // Right size: setup.zip right bytes but no validator (an earlier
    // installer kept none); uninstall.exe other bytes and no validator;
    // TestFlash.zip other bytes with the validator of another version.
    // Maindb.db is current and stays.
    WriteWholeFile(TempPath(tempDir, SetupZip), contents[SetupZip]);
    WriteWholeFile(TempPath(tempDir, UninstallExe), testing_support::PackageBytes(5000, 7));
    WriteWholeFile(TempPath(tempDir, TestFlashZip), testing_support::PackageBytes(4000, 7));
    DownloadedPackage(tempDir, TestFlashZip).KeepValidator("\"an older version\"");
    WriteWholeFile(TempPath(tempDir, MaindbDb), contents[MaindbDb]);
    testing::KeepServerValidator(tempDir, BasicEdition(), MaindbDb);
    FaultServer::Reset();

    WorkerRun run(FaultServerUrl(), tempDir, BasicEdition());
    run.Finish();
    // setup.zip's compare asks from 1300000 − 65536 = 1234464. uninstall.exe has 5000 bytes, under
    // 65536, so its compare takes the whole file. TestFlash.zip, known by another version's
    // validator, is fetched whole without a compare.
    EXPECT_TRUE(run.downloaded);
    // Only the last 64 KiB, to compare.
    EXPECT_EQ(RangesOf(paths[SetupZip]), std::vector<std::string>{"bytes=1234464-1300000"});
    // All of it, to compare; then all of it again, from the server.
    EXPECT_EQ(RangesOf(paths[UninstallExe]), (std::vector<std::string>{"bytes=0-5000", "bytes=0-5000"}));
    EXPECT_EQ(RangesOf(paths[TestFlashZip]), std::vector<std::string>{"bytes=0-4000"});
    EXPECT_TRUE(RangesOf(paths[MaindbDb]).empty());
    ExpectCompleteFiles(tempDir, contents, sizes);
    // Proved, setup.zip is now known by the server's validator.
    EXPECT_EQ(DownloadedPackage(tempDir, SetupZip).KeptValidator(),
              testing_support::ServerValidator(paths[SetupZip]));
}

TEST_F(DownloadTest, WithoutValidatorsOnlyDataWhoseLastBytesMatchTheServersIsKept) {
    const Sizes sizes = {1300000, 3000, -1, 4000, 2000, -1, -1, 5000};
    const PackageUrls paths = EditionPaths(BasicEdition());
    const struct {
        const char* name;
        bool complete;        // a complete file, else a partial one of 700000 bytes
        bool serversBytes;    // else other bytes
        std::vector<std::string> ranges;
    } cases[] = {
        {"a partial file that goes on as the server's does resumes", false, true,
         {"bytes=634464-1158752", "bytes=1158753-1300000"}},
        {"a partial file whose last bytes differ starts again from byte 0", false, false,
         {"bytes=634464-1158752", "bytes=0-524288", "bytes=524289-1048577", "bytes=1048578-1300000"}},
        {"a complete file that ends as the server's does stays", true, true, {"bytes=1234464-1300000"}},
        {"a complete file that ends otherwise is fetched again", true, false,
         {"bytes=1234464-1300000", "bytes=0-524288", "bytes=524289-1048577", "bytes=1048578-1300000"}},
    };
    // The partial cases compare from 700000 − 65536 = 634464 and the complete ones from 1234464.
    // Data that differs is dropped and fetched from 0 in three pieces.
    uint32_t seed = 70;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer::Reset();
        // The first Serve argument, false, keeps validators off, so the worker can judge the data
        // it holds only by comparing bytes.
        FaultServer::Serve(false, true);
        const std::vector<std::string> contents = ServeEdition(BasicEdition(), sizes, ++seed);
        const std::wstring tempDir = NewScratchFolder(L"unvalidated");
        // Other bytes come from seed 999 instead of the served file, at the same length of 1300000
        // bytes.
        const std::string bytes = c.serversBytes ? contents[SetupZip] : testing_support::PackageBytes(1300000, 999);
        if (c.complete) {
            WriteWholeFile(TempPath(tempDir, SetupZip), bytes);
        } else {
            WriteWholeFile(TempPath(tempDir, SetupZip, L".tmp"), bytes.substr(0, 700000));
        }
        WorkerRun run(FaultServerUrl(), tempDir, BasicEdition());
        run.Finish();
        EXPECT_TRUE(run.downloaded);
        EXPECT_EQ(RangesOf(paths[SetupZip]), c.ranges);
        ExpectCompleteFiles(tempDir, contents, sizes);
    }
}

TEST_F(DownloadTest, AServerThatIgnoresIfRangeAndChangesTheFileMidDownloadNeverYieldsASplicedFile) {
    // Validators are on, but the second argument, false, has the server ignore If-Range.
    FaultServer::Serve(true, false);
    const Sizes sizes = {1300000, 3000, -1, 4000, 2000, -1, -1, 5000};
    ServeEdition(BasicEdition(), sizes, 52);
    const PackageUrls paths = EditionPaths(BasicEdition());
    // The file is replaced before its second piece, which the server sends
    // from the new version as asked, If-Range or not.
    FaultServer::SetFault(paths[SetupZip], "swap", "78", 1, 1, "GET");
    const std::wstring tempDir = NewScratchFolder(L"if-range-ignored");
    WorkerRun run(FaultServerUrl(), tempDir, BasicEdition());
    run.Finish();
    EXPECT_TRUE(run.downloaded);
    // The second piece, 524289-1048577, comes from the new version. The worker then starts again
    // from 0 and fetches all three pieces of that version, five GETs in all.
    EXPECT_EQ(RangesOf(paths[SetupZip]),
              (std::vector<std::string>{"bytes=0-524288", "bytes=524289-1048577", "bytes=0-524288",
                                        "bytes=524289-1048577", "bytes=1048578-1300000"}));
    ExpectCompleteFiles(tempDir, ServedContents(sizes), sizes);
}

TEST_F(DownloadTest, AnExistingPartialFileThatCannotBeOpenedIsThatFilesFailure) {
    const Sizes sizes = {1300000, 3000, -1, 4000, 2000, -1, -1, 5000};
    const std::vector<std::string> contents = ServeEdition(BasicEdition(), sizes, 45);
    const std::wstring tempDir = NewScratchFolder(L"locked");
    const std::wstring partialPath = TempPath(tempDir, SetupZip, L".tmp");
    WriteWholeFile(partialPath, contents[SetupZip].substr(0, 1000));
    {
        // Held open by someone else who lets nobody write.
        framework::File locked = framework::File::OpenRead(partialPath, FILE_SHARE_READ);
        WorkerRun run(FaultServerUrl(), tempDir, BasicEdition());
        run.Finish();
        EXPECT_FALSE(run.downloaded);
        // The failure belongs to setup.zip, so downloadFailed, which the next test raises from
        // outside a file's fetch, stays false.
        EXPECT_FALSE(run.downloadFailed);
        ASSERT_EQ(run.window.failures.size(), 1u);
        const std::string failure = framework::WideToUtf8(run.window.failures[0]);
        EXPECT_TRUE(failure.starts_with("[setup.zip]CreateFileW failed for ")) << failure;
        EXPECT_NE(failure.find("setup.zip.tmp"), std::string::npos) << failure;
        // The open fails before any GET of setup.zip is sent.
        EXPECT_TRUE(RangesOf(EditionPaths(BasicEdition())[SetupZip]).empty());
    }
    // The lock is released when its block ends, so this run can open the partial file and
    // complete.
    WorkerRun second(FaultServerUrl(), tempDir, BasicEdition());
    second.Finish();
    EXPECT_TRUE(second.downloaded);
    ExpectCompleteFiles(tempDir, contents, sizes);
}

TEST_F(DownloadTest, AFailureOutsideTheFetchOfAFileRaisesOnDownloadFailed) {
    ServeEdition(BasicEdition(), {10, 10, -1, 10, 10, -1, -1, 10}, 46);
    WorkerRun run(FaultServerUrl(), NewScratchFolder(L"outside"), BasicEdition());
    // With failDisplay set on the test window, the run ends through downloadFailed and records no
    // file message.
    run.window.failDisplay = true;
    run.Finish();
    EXPECT_TRUE(run.downloadFailed);
    EXPECT_FALSE(run.downloaded);
    EXPECT_TRUE(run.window.failures.empty());
}

TEST_F(DownloadTest, AConnectionDroppedMidPieceKeepsWhatArrivedAndTheNextRunResumesBehindIt) {
    const Sizes sizes = {1300000, 3000, -1, 4000, 2000, -1, -1, 5000};
    const PackageUrls paths = EditionPaths(BasicEdition());
    const struct {
        const char* name;
        bool validators;
        // With validators, the second run asks from 200000, and the drop after 200000 more bytes
        // leaves 400000. Without them it asks from 200000 − 65536 = 134464, leaving 134464 +
        // 200000 = 334464, and the third run then asks from 334464 − 65536 = 268928.
        size_t heldAfterSecondRun;
        std::vector<std::string> ranges;
    } cases[] = {
        {"with validators", true, 400000,
         {"bytes=0-524288", "bytes=200000-724288", "bytes=400000-924288", "bytes=924289-1300000"}},
        // Each resume asks for the last 64 KiB held once more, to compare.
        {"without validators", false, 334464,
         {"bytes=0-524288", "bytes=134464-658752", "bytes=268928-793216", "bytes=793217-1300000"}},
    };
    uint32_t seed = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer::Reset();
        FaultServer::Serve(c.validators, true);
        const std::vector<std::string> contents = ServeEdition(BasicEdition(), sizes, ++seed);
        // With times set to 2, the drop strikes the first GET of each of the first two runs, and
        // the third run goes clean.
        FaultServer::SetFault(paths[SetupZip], "drop", "200000", 2);
        const std::wstring tempDir = NewScratchFolder(L"dropped");
        // A worker that gives up at the first failure.
        DownloadLimits limits;
        // With no retries the drop ends the run, so the next run finds exactly what arrived.
        limits.MaxRetries = 0;
        {
            WorkerRun first(FaultServerUrl(), tempDir, BasicEdition(), limits);
            first.Finish();
            EXPECT_FALSE(first.downloaded);
            EXPECT_EQ(first.window.failures.size(), 1u);
        }
        // Only the 200000 bytes that arrived before the drop are kept, exactly as served.
        EXPECT_TRUE(ReadWholeFile(TempPath(tempDir, SetupZip, L".tmp")) == contents[SetupZip].substr(0, 200000));
        {
            // The fault strikes once more, in the middle of the next piece.
            WorkerRun second(FaultServerUrl(), tempDir, BasicEdition(), limits);
            second.Finish();
            EXPECT_FALSE(second.downloaded);
        }
        EXPECT_TRUE(ReadWholeFile(TempPath(tempDir, SetupZip, L".tmp")) ==
                    contents[SetupZip].substr(0, c.heldAfterSecondRun));
        WorkerRun third(FaultServerUrl(), tempDir, BasicEdition());
        third.Finish();
        EXPECT_TRUE(third.downloaded);
        // The log spans all three runs, since it is reset only once per case.
        EXPECT_EQ(RangesOf(paths[SetupZip]), c.ranges);
        ExpectCompleteFiles(tempDir, contents, sizes);
    }
}

TEST_F(DownloadTest, APauseHoldsTheWorkerWithEveryReceivedByteWrittenAndResumeCarriesOn) {
    const Sizes sizes = {1300000, 3000, -1, 4000, 2000, -1, -1, 5000};
    const std::vector<std::string> contents = ServeEdition(BasicEdition(), sizes, 60);
    const PackageUrls paths = EditionPaths(BasicEdition());
    FaultServer::SetFault(paths[SetupZip], "throttle", "400000");
    const std::wstring tempDir = NewScratchFolder(L"pause");
    const std::wstring partialPath = TempPath(tempDir, SetupZip, L".tmp");
    WorkerRun run(FaultServerUrl(), tempDir, BasicEdition());
    // Start runs the worker without waiting, so the test can act during the download; Finish later
    // waits for its end.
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
    // The resumed request starts right at the held length, so nothing already written is asked for
    // again.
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
    // 1300 ms is what one whole 524289-byte piece takes at the 400000 bytes a second the throttle
    // allows.
    EXPECT_LT(GetTickCount64() - start, 1300u) << "the stop waited for the piece";
    run.Finish();
    EXPECT_FALSE(run.downloaded);
    EXPECT_FALSE(run.downloadFailed);
    EXPECT_TRUE(run.window.failures.empty());
    // Only the interrupted GET is in the log; no further piece is asked for.
    EXPECT_EQ(RangesOf(paths[SetupZip]).size(), 1u);
    // What arrived is kept for the next run.
    const std::string held = ReadWholeFile(partialPath);
    EXPECT_LT(held.size(), 524289u);
    EXPECT_TRUE(held == contents[SetupZip].substr(0, held.size()));
}

constexpr int64_t kFiveGiB = int64_t{5} << 30;

// A file of `size` bytes that takes no room: its end is set, nothing written.
void WriteSparseFile(const std::wstring& path, int64_t size) {
    framework::File file = framework::File::Create(path);
    // Seeking past the end and setting the end there gives the file its length without writing any
    // bytes.
    file.Seek(size);
    file.SetEnd();
}

TEST_F(DownloadTest, APackageOf5GiBIsSizedAndCountedInFullAndTheBarScales) {
    const Sizes sizes = {1300000, 3000, -1, 4000, 2000, -1, -1, 5000};
    const std::vector<std::string> contents = ServeEdition(BasicEdition(), sizes, 49);
    const PackageUrls paths = EditionPaths(BasicEdition());
    const std::wstring tempDir = NewScratchFolder(L"huge");
    // The server names 5 GiB for setup.zip, which lies complete in the temp
    // folder already.
    WriteSparseFile(TempPath(tempDir, SetupZip), kFiveGiB);
    testing::KeepServerValidator(tempDir, BasicEdition(), SetupZip);
    FaultServer::Reset();
    // The HEAD answer names 5 GiB, matching the file in place with the server's validator, so no
    // GET is sent.
    FaultServer::SetFault(paths[SetupZip], "head-size", std::to_string(kFiveGiB));

    WorkerRun run(FaultServerUrl(), tempDir, BasicEdition());
    run.Finish();
    ASSERT_TRUE(run.downloaded);
    EXPECT_TRUE(RangesOf(paths[SetupZip]).empty());
    EXPECT_EQ(run.window.fileSizes[SetupZip], kFiveGiB);
    const int64_t total = kFiveGiB + 3000 + 4000 + 2000 + 5000;
    EXPECT_EQ(run.window.totalDownloadSize, total);
    // progressMax keeps the full 64-bit total plus 20000000, while the bar gets a scaled maximum.
    EXPECT_EQ(run.window.progressMax, total + 20000000);

    // The bar counts in units of 3 bytes, its maximum within 32 bits.
    const int32_t barMax = static_cast<int32_t>((total + 20000000) / 3);
    EXPECT_EQ(run.window.progressMaxima, std::vector<int32_t>{barMax});
    const std::vector<int32_t> positions = PostsOf(run, kWmSetProgress);
    ASSERT_FALSE(positions.empty());
    // The first position already counts the 5 GiB in place, in the bar's 3-byte units.
    EXPECT_GE(positions.front(), static_cast<int32_t>(kFiveGiB / 3));
    EXPECT_LE(positions.back(), barMax);
    ASSERT_FALSE(run.window.sizeTexts.empty());
    // 5 GiB is 5120 MB. The other four files add 14000 bytes, about 0.013 MB, which rounds to .01.
    EXPECT_EQ(run.window.sizeTexts.front(), L"5120.00MB/5120.01MB");
    EXPECT_EQ(PostsOf(run, kWmInstallProgress).back(), 100);
    EXPECT_EQ(FindPackageOfWrongSize(tempDir, run.window.fileSizes), std::nullopt)
        << "the install step's size check refuses the 5 GiB file";
}

TEST_F(DownloadTest, TheInstallStepsSizeCheckFindsTheFirstPackageOfAWrongSizeWhichIsThenRemoved) {
    const std::wstring tempDir = NewScratchFolder(L"sizes");
    PackageSizes sizes{};
    sizes[SetupZip] = kFiveGiB;
    sizes[TestFlashZip] = 10;
    sizes[MaindbDb] = 20;
    WriteSparseFile(TempPath(tempDir, SetupZip), kFiveGiB);
    WriteWholeFile(TempPath(tempDir, TestFlashZip), std::string(10, 'z'));
    WriteWholeFile(TempPath(tempDir, MaindbDb), std::string(21, 'd'));
    DownloadedPackage(tempDir, MaindbDb).KeepValidator("\"v\"");
    // setup.zip (a sparse 5 GiB) and TestFlash.zip (10 bytes) match their sizes. Maindb.db has 21
    // bytes where 20 are named, so it is the package found.
    EXPECT_EQ(FindPackageOfWrongSize(tempDir, sizes), std::optional<PackageFile>(MaindbDb));

    // DiscardDamagedPackage removes the file and its kept validator and leaves the other packages
    // in place.
    DiscardDamagedPackage(tempDir, MaindbDb);
    EXPECT_FALSE(framework::FileExists(TempPath(tempDir, MaindbDb)));
    EXPECT_FALSE(framework::FileExists(TempPath(tempDir, MaindbDb, L".validator")));
    EXPECT_TRUE(framework::FileExists(TempPath(tempDir, SetupZip)));

    // A size of 4 GiB exactly is not 0: the optional package is checked.
    sizes[MaindbDb] = 21;
    WriteWholeFile(TempPath(tempDir, MaindbDb), std::string(21, 'd'));
    sizes[PlayFlashZip] = int64_t{4} << 30;
    // int64_t{4} << 30 has a low 32-bit half of 0. PlayFlash.zip has no file in the folder, so
    // with Maindb.db now matching at 21 bytes, PlayFlash.zip is the package of wrong size found.
    EXPECT_EQ(FindPackageOfWrongSize(tempDir, sizes), std::optional<PackageFile>(PlayFlashZip));
}

}  // namespace
}  // namespace installer
