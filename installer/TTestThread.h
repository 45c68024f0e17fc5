#pragma once

#include "framework/HttpClient.h"
#include "framework/Thread.h"
#include "installer/DownloadLimits.h"
#include "installer/DownloadProgress.h"
#include "installer/DownloadWindow.h"
#include "installer/InstallerSettings.h"
#include "installer/PackageFiles.h"
#include "installer/PartialDownload.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace installer {

// A remote file as a HEAD request of its own names it: its Content-Length
// and the validator (ETag, else Last-Modified) of the version it is now.
struct RemoteFileSize {
    int64_t size = 0;
    std::string validator;
};
// Tried again as `limits` say, like every request of the worker; the last
// failure is thrown when the tries are used up.
RemoteFileSize GetRemoteFileSize(const std::string& url, const DownloadLimits& limits);

// The download worker. It learns the sizes of the edition's package files
// (and tells the window), fetches each one into the temp folder in ranged
// pieces through its partial file (name + ".tmp"), which resumes an earlier
// run, posts its progress to `windowHandle` and, when every file is in
// place, runs OnDownloaded on the main thread. A file that fails shows its
// error through the window and ends the worker without installing; every
// request is bounded by the time-outs and retries of `limits`. It shares
// nothing with the window: it reads its own copy of the settings it needs
// and writes the window's only through `window`.
//
// Created suspended (Start() runs it) and free-on-terminate: the creator
// must forget it in OnTerminate. Pause() holds it at its next block of data;
// Terminate() ends it there, without a word and without installing.
class TTestThread : public framework::TThread, private FetchControl {
public:
    // `serverUrl` is the download server's scheme and host; the temp folder
    // and the edition are taken from `settings` as they are now.
    TTestThread(DownloadWindow& window, HWND windowHandle, const InstallerSettings& settings, std::string serverUrl,
                const DownloadLimits& limits = {});

    using Event = std::function<void(TTestThread& sender)>;
    // Runs on the main thread once every file is in place: the install step.
    Event OnDownloaded;
    // Runs on the main thread when a failure outside the fetch of a file
    // ends the worker.
    Event OnDownloadFailed;

protected:
    void Execute() override;

private:
    void DownloadFiles();
    // Runs one step of a file's fetch; a failure shows its message, naming
    // the file, and gives false: the worker ends without installing.
    bool ForFile(PackageFile file, const std::function<void()>& step);
    // False when a size request failed (its message shown).
    bool LearnFileSizes(const PackageUrls& urls);
    RemoteFileSize LearnFileSize(PackageFile file, const std::string& url) const;
    // Steps of one file; throws its failure.
    void FetchFile(PackageFile file, const std::string& url, framework::HttpClient& sizeClient);
    void HttpWorkBegin();
    void HttpWork();
    void DoDownloaded();
    void DoDownloadFailed();
    void Post(UINT message, int32_t value) const;
    // Posts the percentage held back, if any.
    void PostHeldPercentage();

    // A stop ends the piece under way as a pause does, and then the worker:
    // no message, no install.
    bool PauseRequested() const override { return TThread::PauseRequested() || Terminated(); }
    void WaitWhilePaused() override;

    DownloadWindow& window_;
    const HWND windowHandle_;
    const std::wstring tempDir_;
    const std::string appName_;
    const std::string appEName_;
    const std::string serverUrl_;
    const DownloadLimits limits_;
    std::unique_ptr<framework::HttpClient> http_;
    // The validator each size request named, by slot.
    std::array<std::string, kPackageFileCount> validators_;
    WorkProgress progress_;
    PercentagePosts percentagePosts_;
    // The remote size of each file, their sum, and the progress bar's
    // maximum in bytes (0 until the first piece starts).
    PackageSizes FileSizes{};
    int64_t TotalDownloadSize = 0;
    int64_t ProgressMax = 0;
    int DownloadStage = 0;
    int64_t CurrentFileSize = 0;
    // Bytes of the current file held in its partial file.
    int64_t resumePosition_ = 0;
};

}  // namespace installer
