#include "installer/TTestThread.h"

#include "framework/Application.h"
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "framework/Win32Error.h"
#include "framework/WinInetHttpClient.h"
#include "installer/DownloadedPackage.h"
#include "installer/RequestRetries.h"
#include "installer/TestFaults.h"

#include <algorithm>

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

// The last `count` bytes of a file that is open for writing elsewhere.
std::string ReadLastBytes(const std::wstring& path, int64_t count) {
    if (count == 0) return {};
    framework::File file = framework::File::OpenRead(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    std::string bytes(static_cast<size_t>(count), '\0');
    file.Seek(static_cast<int64_t>(file.Size()) - count);
    file.ReadExact(bytes.data(), bytes.size());
    return bytes;
}

}  // namespace

RemoteFileSize GetRemoteFileSize(const std::string& url, const DownloadLimits& limits) {
    framework::WinInetHttpClient client;
    client.Timeouts = limits.Timeouts;
    const framework::HttpResponse response = HeadWithRetries(client, url, limits);
    client.Disconnect();
    return {std::max<int64_t>(response.ContentLength, 0), framework::ValidatorOf(response)};
}

TTestThread::TTestThread(DownloadWindow& window, HWND windowHandle, const InstallerSettings& settings,
                         std::string serverUrl, const DownloadLimits& limits)
    : window_(window),
      windowHandle_(windowHandle),
      tempDir_(settings.TempDir),
      appName_(settings.AppInfoValues[AppName]),
      appEName_(settings.AppInfoValues[AppEName]),
      serverUrl_(std::move(serverUrl)),
      limits_(limits),
      http_(std::make_unique<framework::WinInetHttpClient>()) {
    http_->OnWorkBegin = [this](int64_t) { HttpWorkBegin(); };
    http_->OnWork = [this](int64_t) { HttpWork(); };
    FreeOnTerminate = true;
}

void TTestThread::WaitWhilePaused() {
    // A paused download shows how far it got.
    if (TThread::PauseRequested()) PostHeldPercentage();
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
    const PackageUrls urls = BuildPackageUrls(serverUrl_, appName_, appEName_);
    if (!LearnFileSizes(urls)) return;
    WaitWhilePaused();

    // A folder that cannot be made shows as the failure of the first file.
    if (!framework::DirectoryExists(tempDir_)) framework::ForceDirectories(tempDir_);

    Synchronize([this] {
        window_.SetPackageSizes(FileSizes, TotalDownloadSize);
        window_.ShowDownloadDisplay();
    });

    http_->Redirects = framework::HttpRedirects::Follow;
    http_->MaxRedirects = limits_.MaxRedirects;
    http_->Timeouts = limits_.Timeouts;
    framework::WinInetHttpClient sizeClient;
    sizeClient.Timeouts = limits_.Timeouts;
    for (PackageFile file : kFetchOrder) {
        if (IsOptionalPackage(file) && FileSizes[file] == 0) continue;
        DownloadStage = kDownloadStages[file];
        if (!ForFile(file, [&] { FetchFile(file, urls[file], sizeClient); })) return;
    }
    WaitWhilePaused();
    Synchronize([this] {
        window_.HandlePendingProgress();
        DoDownloaded();
    });
}

bool TTestThread::ForFile(PackageFile file, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const StopRequested&) {
        throw;
    } catch (...) {
        const std::wstring name(kPackageFileNames[file]);
        const std::wstring text = framework::ExceptionText(std::current_exception());
        PostHeldPercentage();
        Synchronize([&] { window_.ShowDownloadFailure(name, text); });
        return false;
    }
}

bool TTestThread::LearnFileSizes(const PackageUrls& urls) {
    int64_t total = 0;
    for (PackageFile file : kSizeRequestOrder) {
        RemoteFileSize remote;
        if (!urls[file].empty() && !ForFile(file, [&] { remote = LearnFileSize(file, urls[file]); })) return false;
        FileSizes[file] = remote.size;
        validators_[file] = remote.validator;
        total += FileSizes[file];
    }
    TotalDownloadSize = total;
    return true;
}

RemoteFileSize TTestThread::LearnFileSize(PackageFile file, const std::string& url) const {
    try {
        return GetRemoteFileSize(url, limits_);
    } catch (...) {
        // An optional file that the server refuses for good is not part of
        // this edition: it is skipped.
        if (IsOptionalPackage(file) && !TransientFailure(std::current_exception())) return {};
        throw;
    }
}

void TTestThread::FetchFile(PackageFile file, const std::string& url, framework::HttpClient& sizeClient) {
    const DownloadedPackage package(tempDir_, file);
    if (framework::FileExists(package.CompletePath())) {
        const KeptVersion version = package.VersionAgainst(validators_[file]);
        const bool wholeSize = package.CompleteSize() == FileSizes[file];
        if (wholeSize && version == KeptVersion::Same) return;
        if (wholeSize && version == KeptVersion::Unknown) {
            // Of unknown version: proved below as partial data that holds
            // every byte.
            if (!MoveFileExW(package.CompletePath().c_str(), package.PartialPath().c_str(),
                             MOVEFILE_REPLACE_EXISTING)) {
                throw framework::Win32Error("MoveFileExW", framework::WideToUtf8(package.CompletePath()));
            }
        } else {
            // Another version, or cut off: fetched again.
            package.Remove();
        }
    }

    const std::string subject = framework::Cp936ToUtf8(url);
    RemoteFile remote =
        CheckHeadAnswer(HeadWithRetries(sizeClient, url, limits_), subject, IsWebPageName(kPackageFileNames[file]));
    sizeClient.Disconnect();
    if (remote.size != FileSizes[file]) {
        throw BadAnswer("The size of " + subject + " changed on the server from " + std::to_string(FileSizes[file]) +
                        " to " + std::to_string(remote.size) + " bytes");
    }
    CurrentFileSize = remote.size;

    {
        // An earlier run's data resumes when it is of the version the server
        // has now, or, when no validator tells, once its last bytes prove to
        // be the server's; otherwise the fetch starts again from byte 0.
        framework::File partial = framework::File::OpenAppend(package.PartialPath());
        const auto present = static_cast<int64_t>(partial.Size());
        const KeptVersion version =
            present > remote.size ? KeptVersion::Other : package.VersionAgainst(remote.validator);
        resumePosition_ = version == KeptVersion::Other ? 0 : present;
        if (version == KeptVersion::Other) remote.validator.clear();
        const std::string unproven = version == KeptVersion::Unknown
                                         ? ReadLastBytes(package.PartialPath(), std::min(present, kProofBytes))
                                         : std::string();
        FetchIntoPartialFile(*http_, url, partial, remote, resumePosition_, unproven, *this, limits_,
                             [&package](const std::string& validator) { package.KeepValidator(validator); });
    }

    // A rename, unlike a copy, never leaves a cut-off file under the final
    // name when the run is interrupted.
    if (!MoveFileExW(package.PartialPath().c_str(), package.CompletePath().c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw framework::Win32Error("MoveFileExW", framework::WideToUtf8(package.PartialPath()));
    }
}

void TTestThread::HttpWorkBegin() {
    const int64_t max = TotalDownloadSize + kInstallShare;
    // The total is fixed once the sizes are known: the bar needs it once.
    if (max == ProgressMax) return;
    ProgressMax = max;
    Synchronize([this, max] { window_.SetProgressMax(max); });
}

void TTestThread::HttpWork() {
    TestFaultPoint(TestFaultPlace::DownloadWorker, resumePosition_);
    if (ProgressMax == 0) return;
    const int64_t fetched = FetchedBytes(FileSizes, DownloadStage, resumePosition_);
    const WorkEventResult result = progress_.WorkEvent(Now(), fetched, TotalDownloadSize);
    if (result.sample) {
        const WorkSample& sample = *result.sample;
        if (sample.speed) Post(kWmShowSpeed, *sample.speed);
        Post(kWmSetProgress, ToProgressBar(sample.fetched, ProgressMax));
        // Queued rather than synchronised, so the worker reads on at once.
        // The window outlives the worker; texts still queued are shown
        // before the worker's next synchronised call, or dropped as it ends.
        Queue([&window = window_, sizeText = sample.sizeText, remainingText = sample.remainingText] {
            window.ShowTransferTexts(sizeText, remainingText);
        });
    }
    if (!result.percentage) return;
    if (const std::optional<int32_t> percentage = percentagePosts_.Next(*result.percentage, GetTickCount64())) {
        Post(kWmInstallProgress, *percentage);
    }
}

void TTestThread::PostHeldPercentage() {
    if (const std::optional<int32_t> percentage = percentagePosts_.Held(GetTickCount64())) {
        Post(kWmInstallProgress, *percentage);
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
