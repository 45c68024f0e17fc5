#include "installer/TTestThread.h"

#include "framework/Application.h"
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "framework/Win32Error.h"
#include "framework/WinInetHttpClient.h"

#include <optional>

namespace installer {
namespace {

// The progress bar's maximum exceeds the download total by this much: the
// install step fills the rest.
constexpr int64_t kInstallShare = 20000000;

// Local time in days since 30 December 1899, to the millisecond.
double Now() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    FILETIME time;
    SystemTimeToFileTime(&local, &time);
    const uint64_t ticks = static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    constexpr uint64_t kTicksPerMillisecond = 10000;
    constexpr double kMillisecondsPerDay = 86400000.0;
    constexpr double kDaysFrom1601To1899 = 109205;
    return static_cast<double>(ticks / kTicksPerMillisecond) / kMillisecondsPerDay - kDaysFrom1601To1899;
}

// Thrown at a safe point of a worker asked to stop; it ends the worker.
struct StopRequested {};

}  // namespace

int32_t GetRemoteFileSize(const std::string& url) {
    try {
        framework::WinInetHttpClient client;
        const framework::HttpResponse response = client.Head(url);
        client.Disconnect();
        return static_cast<int32_t>(static_cast<uint32_t>(response.ContentLength));
    } catch (...) {
        // A size that cannot be learnt is 0: optional files are skipped and
        // the install step's size check stops the others.
        return 0;
    }
}

TTestThread::TTestThread(DownloadWindow& window, HWND windowHandle, InstallerSettings& settings,
                         std::string serverUrl)
    : window_(window),
      windowHandle_(windowHandle),
      settings_(settings),
      serverUrl_(std::move(serverUrl)),
      http_(std::make_unique<framework::WinInetHttpClient>()) {
    http_->OnWorkBegin = [this](int64_t) { HttpWorkBegin(); };
    http_->OnWork = [this](int64_t) { HttpWork(); };
    FreeOnTerminate = true;
}

void TTestThread::WaitWhilePaused() {
    TThread::WaitWhilePaused();
    if (Terminated()) throw StopRequested();
}

void TTestThread::Execute() {
    try {
        DownloadFiles();
    } catch (const StopRequested&) {
        // Asked to stop (the window is closing): nothing to report.
    } catch (...) {
        // Failures of a file have shown their message already; anything else
        // is OnDownloadFailed's to report (the main window leaves it unset).
        Synchronize([this] { DoDownloadFailed(); });
    }
}

void TTestThread::DownloadFiles() {
    const PackageUrls urls =
        BuildPackageUrls(serverUrl_, settings_.AppInfoValues[AppName], settings_.AppInfoValues[AppEName]);
    LearnFileSizes(urls);
    WaitWhilePaused();

    const std::wstring tempDir = settings_.TempDir;
    // A folder that cannot be made shows as the failure of the first file.
    if (!framework::DirectoryExists(tempDir)) framework::ForceDirectories(tempDir);

    Synchronize([this] { window_.ShowDownloadDisplay(); });

    http_->HandleRedirects = true;
    framework::WinInetHttpClient sizeClient;
    for (PackageFile file : kFetchOrder) {
        if (IsOptionalPackage(file) && settings_.FileSizes[file] == 0) continue;
        DownloadStage = kDownloadStages[file];
        try {
            if (!FetchFile(file, urls[file], tempDir, sizeClient)) return;
        } catch (const StopRequested&) {
            throw;
        } catch (...) {
            const std::wstring name(kPackageFileNames[file]);
            const std::wstring text = framework::ExceptionText(std::current_exception());
            Synchronize([&] { window_.ShowDownloadFailure(name, text); });
            return;
        }
    }
    WaitWhilePaused();
    Synchronize([this] {
        window_.HandlePendingProgress();
        DoDownloaded();
    });
}

void TTestThread::LearnFileSizes(const PackageUrls& urls) {
    int64_t total = 0;
    for (PackageFile file : kSizeRequestOrder) {
        settings_.FileSizes[file] = urls[file].empty() ? 0 : GetRemoteFileSize(urls[file]);
        total += settings_.FileSizes[file];
    }
    settings_.TotalDownloadSize = static_cast<int32_t>(total);
}

bool TTestThread::FetchFile(PackageFile file, const std::string& url, const std::wstring& tempDir,
                            framework::HttpClient& sizeClient) {
    const std::wstring completePath = tempDir + L"\\" + std::wstring(kPackageFileNames[file]);
    if (framework::FileExists(completePath)) return true;

    const framework::HttpResponse head = sizeClient.Head(url);
    sizeClient.Disconnect();
    if (head.ContentLength < 0) {
        throw std::runtime_error("The server named no size for " + framework::Cp936ToUtf8(url));
    }
    CurrentFileSize = head.ContentLength;
    resumePosition_ = 0;

    const std::wstring partialPath = completePath + L".tmp";
    std::optional<framework::File> partial;
    if (framework::FileExists(partialPath)) {
        try {
            partial.emplace(framework::File::OpenAppend(partialPath));
        } catch (const std::exception&) {
            // Ends the worker without a message or an install; the partial
            // file stays for a later run.
            return false;
        }
    } else {
        partial.emplace(framework::File::OpenAppend(partialPath));
    }
    resumePosition_ = static_cast<int64_t>(partial->Size());
    FetchIntoPartialFile(*http_, url, *partial, CurrentFileSize, resumePosition_, *this);
    partial.reset();

    // A rename, unlike a copy, never leaves a cut-off file under the final
    // name when the run is interrupted.
    if (!MoveFileExW(partialPath.c_str(), completePath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw framework::Win32Error("MoveFileExW", framework::WideToUtf8(partialPath));
    }
    return true;
}

void TTestThread::HttpWorkBegin() {
    const auto max = static_cast<int32_t>(settings_.TotalDownloadSize + kInstallShare);
    // The total is fixed once the sizes are known: the bar needs it once.
    if (max == settings_.ProgressMax) return;
    settings_.ProgressMax = max;
    Synchronize([this, max] { window_.SetProgressMax(max); });
}

void TTestThread::HttpWork() {
    if (settings_.ProgressMax == 0) return;
    const int64_t fetched = FetchedBytes(settings_.FileSizes, DownloadStage, resumePosition_);
    const WorkEventResult result = progress_.WorkEvent(Now(), fetched, settings_.TotalDownloadSize);
    if (result.sample) {
        const WorkSample& sample = *result.sample;
        if (sample.speed) Post(kWmShowSpeed, *sample.speed);
        Post(kWmSetProgress, sample.fetched);
        Synchronize([&] { window_.ShowTransferTexts(sample.sizeText, sample.remainingText); });
    }
    // A percentage the window shows already would only write the same text
    // again; 100 is posted every time, as its handler also resets the
    // remaining time that a sample may have changed since.
    if (result.percentage && (*result.percentage != lastPercentage_ || *result.percentage == 100)) {
        Post(kWmInstallProgress, *result.percentage);
        lastPercentage_ = *result.percentage;
    }
}

void TTestThread::Post(UINT message, int32_t value) const {
    // Unchecked: a window that is gone or a full queue misses one step, and
    // the next message carries the whole state again.
    PostMessageW(windowHandle_, message, 0, value);
}

void TTestThread::DoDownloaded() {
    if (OnDownloaded) OnDownloaded(*this);
}

void TTestThread::DoDownloadFailed() {
    if (OnDownloadFailed) OnDownloadFailed(*this);
}

}  // namespace installer
