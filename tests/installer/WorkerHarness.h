#pragma once

// Runs the download worker outside the installer's window: a stand-in for
// the main window that records what the worker asks of it, and a
// message-only window that collects the posted progress messages.

#include "installer/DownloadProgress.h"
#include "installer/DownloadWindow.h"
#include "installer/InstallerSettings.h"
#include "installer/PackageFiles.h"
#include "installer/TTestThread.h"

#include <windows.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace installer::testing {

class RecordingWindow : public DownloadWindow {
public:
    void SetPackageSizes(const PackageSizes& sizes, int64_t total) override {
        fileSizes = sizes;
        totalDownloadSize = total;
    }
    void ShowDownloadDisplay() override {
        ++displaysShown;
        if (failDisplay) throw std::runtime_error("the display cannot be shown");
    }
    void SetProgressMax(int64_t max) override {
        progressMax = max;
        progressMaxima.push_back(ToProgressBar(max, max));
    }
    void ShowTransferTexts(const std::wstring& sizeText, const std::wstring&) override {
        sizeTexts.push_back(sizeText);
    }
    void HandlePendingProgress() override { ++pendingProgressHandled; }
    void ShowDownloadFailure(const std::wstring& fileName, const std::wstring& errorText) override {
        failures.push_back(L"[" + fileName + L"]" + errorText);
    }

    bool failDisplay = false;
    PackageSizes fileSizes{};
    int64_t totalDownloadSize = 0;
    int displaysShown = 0;
    int pendingProgressHandled = 0;
    // In bytes, and each maximum in the bar's units.
    int64_t progressMax = 0;
    std::vector<int32_t> progressMaxima;
    std::vector<std::wstring> sizeTexts;
    std::vector<std::wstring> failures;
};

struct Edition {
    std::wstring appName;
    std::string appEName;
};

// The edition with every package file, and one with the five that every
// edition fetches.
Edition FullEdition();
Edition BasicEdition();

// The server paths of the edition's files ("" for files it does not fetch).
PackageUrls EditionPaths(const Edition& edition);

// Puts the edition's files on the servers with the given sizes (-1: the
// file is not put there) and returns their contents, by slot.
std::vector<std::string> ServeEdition(const Edition& edition, const std::array<int64_t, kPackageFileCount>& sizes,
                                      uint32_t seed);

// Keeps the fault server's current validator of the edition's file beside
// its data in `tempDir`, as a run that fetched it would have.
void KeepServerValidator(const std::wstring& tempDir, const Edition& edition, PackageFile file);

// One run of the download worker into `tempDir`.
class WorkerRun {
public:
    WorkerRun(const std::string& serverUrl, const std::wstring& tempDir, const Edition& edition,
              const DownloadLimits& limits = {});
    ~WorkerRun();

    void Start();
    TTestThread& Thread() { return *thread_; }
    // Waits for the worker to end and collects the messages it posted.
    void Finish();

    // What the worker is made with.
    InstallerSettings settings;
    RecordingWindow window;
    bool downloaded = false;
    bool downloadFailed = false;
    std::vector<std::pair<UINT, int32_t>> posts;

private:
    HWND messageWindow_ = nullptr;
    TTestThread* thread_ = nullptr;
    bool started_ = false;
};

}  // namespace installer::testing
