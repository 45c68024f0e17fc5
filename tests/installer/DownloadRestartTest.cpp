/*
 * Kills a real download process partway through a file, then starts a second one over the same
 * temp folder. It checks that the second run resumes behind the partial data and leaves every file
 * byte-identical. Runner launches the download_runner program with the fault server's URL, the
 * temp folder and the edition's names, and sends its stdout and stderr to a file. SizeOf lets the
 * test poll the partial file's growth, and the fault server's request log shows what the second
 * run asked for.
 */
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "framework/UniqueHandle.h"
#include "installer/PackageFiles.h"
#include "tests/installer/WorkerHarness.h"
#include "tests/support/BuildFiles.h"
#include "tests/support/TestServers.h"

#include <gtest/gtest.h>

namespace installer {
namespace {

using testing_support::FaultServer;
using testing_support::FaultServerUrl;
using testing_support::ReadWholeFile;

// The runner program next to this one.
std::wstring RunnerPath() { return testing_support::BuildFile(ALDENFOR_DOWNLOAD_RUNNER); }

class Runner {
public:
    // The output handle is inheritable and CreateProcessW is told to inherit handles, so the child
    // writes both of its streams straight into the file.
    Runner(const std::wstring& tempDir, const testing::Edition& edition, const std::wstring& outputPath) {
        SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
        output_.reset(CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(output_.valid());
        // Every argument is quoted, so paths with spaces stay single arguments when the runner
        // splits its command line.
        std::wstring commandLine = L"\"" + RunnerPath() + L"\" \"" + framework::Utf8ToWide(FaultServerUrl()) +
                                   L"\" \"" + tempDir + L"\" \"" + edition.appName + L"\" \"" +
                                   framework::Utf8ToWide(edition.appEName) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output_.get();
        startup.hStdError = output_.get();
        PROCESS_INFORMATION process{};
        EXPECT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &startup, &process));
        process_.reset(process.hProcess);
        // Only the process handle is kept, for waiting and killing; the thread handle is closed at
        // once.
        CloseHandle(process.hThread);
    }

    bool Running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    void Kill() {
        TerminateProcess(process_.get(), 99);
        // The wait makes sure the process is gone before the test reads what it left in the
        // partial file.
        WaitForSingleObject(process_.get(), INFINITE);
    }
    DWORD Wait() {
        // On a time-out the failure is recorded, and the exit code read is that of a still running
        // process.
        EXPECT_EQ(WaitForSingleObject(process_.get(), 60000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    framework::UniqueFileHandle output_;
    framework::UniqueKernelHandle process_;
};

int64_t SizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    // The -1 for a missing file compares below any size, so the polling loop keeps waiting until
    // the partial file exists.
    return static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

TEST(DownloadRestartTest, AKilledDownloadResumesFromItsPartialFileAndEndsByteIdentical) {
    FaultServer::Reset();
    const testing::Edition edition = testing::BasicEdition();
    // -1 marks files outside the edition. The others add up to 1000000 + 2000000 + 4000 + 3000 +
    // 5000 = 3012000, the total the second run prints.
    const std::array<int64_t, kPackageFileCount> sizes = {1000000, 2000000, -1, 4000, 3000, -1, -1, 5000};
    const std::vector<std::string> contents = testing::ServeEdition(edition, sizes, 70);
    const PackageUrls paths = testing::EditionPaths(edition);
    // The throttle slows Maindb.db's pieces, so the test can catch the runner between them.
    FaultServer::SetFault(paths[MaindbDb], "throttle", "1000000");
    const std::wstring folder = testing_support::NewScratchFolder(L"restart");
    const std::wstring tempDir = folder + L"\\temp";
    const std::wstring partialPath = tempDir + L"\\Maindb.db.tmp";

    Runner first(tempDir, edition, folder + L"\\first.txt");
    // Killed once setup.zip is complete and Maindb.db holds a piece, while
    // its next piece is arriving.
    for (int i = 0; i < 3000 && first.Running() && SizeOf(partialPath) < kPieceSize + 1; ++i) Sleep(5);
    // The loop above polls every 5 ms, for at most 15 s, until the partial file holds more than
    // one piece. A runner that has already ended cannot show a restart.
    ASSERT_TRUE(first.Running()) << "the download ended before it could be killed";
    first.Kill();
    ASSERT_TRUE(framework::FileExists(tempDir + L"\\setup.zip"));
    const std::string held = ReadWholeFile(partialPath);
    ASSERT_GE(held.size(), static_cast<size_t>(kPieceSize + 1));
    ASSERT_LT(held.size(), contents[MaindbDb].size());
    // The kept bytes must be an exact prefix of the served file, or resuming behind them would
    // splice wrong data.
    EXPECT_TRUE(held == contents[MaindbDb].substr(0, held.size())) << "the partial file holds bytes of unknown place";

    const size_t requestsBefore = FaultServer::Log().size();
    Runner second(tempDir, edition, folder + L"\\second.txt");
    EXPECT_EQ(second.Wait(), 0u);
    EXPECT_EQ(ReadWholeFile(folder + L"\\second.txt"), "TotalDownloadSize 3012000\r\ndownloaded\r\n");

    const std::vector<std::string> log = FaultServer::Log();
    const std::vector<std::string> afterRestart(log.begin() + static_cast<ptrdiff_t>(requestsBefore), log.end());
    // The resumed range starts at the held length and spans kPieceSize + 1 bytes, as a range
    // includes both of its ends.
    const std::string firstMaindbGet = "GET " + paths[MaindbDb] + " HTTP/1.1 bytes=" + std::to_string(held.size()) +
                                       "-" + std::to_string(held.size() + kPieceSize);
    EXPECT_NE(std::find(afterRestart.begin(), afterRestart.end(), firstMaindbGet), afterRestart.end())
        << "the restarted run does not resume behind the partial data";
    for (const std::string& line : afterRestart) {
        // setup.zip was complete before the kill, so no GET of it may follow the restart.
        EXPECT_FALSE(line.starts_with("GET " + paths[SetupZip])) << "the complete setup.zip was fetched again";
    }
    for (size_t slot = 0; slot < kPackageFileCount; ++slot) {
        // Files outside the edition are not checked.
        if (sizes[slot] < 0) continue;
        SCOPED_TRACE(framework::WideToUtf8(kPackageFileNames[slot]));
        EXPECT_TRUE(ReadWholeFile(tempDir + L"\\" + std::wstring(kPackageFileNames[slot])) == contents[slot]);
    }
}

}  // namespace
}  // namespace installer
