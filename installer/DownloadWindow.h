#pragma once

#include "installer/PackageFiles.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace installer {

// Messages the download worker posts to the main window (the value travels
// in lParam, wParam is 0); the install step sends its stages on
// kWmInstallProgress as well.
inline constexpr UINT kWmSetProgress = WM_USER + 1100;      // bytes fetched over all files, in the bar's units
inline constexpr UINT kWmShowSpeed = WM_USER + 10002;       // KB/s × 100
inline constexpr UINT kWmInstallProgress = WM_USER + 1001;  // percentage, or an InstallStage

// The main window as the download worker sees it: the worker writes the
// window's settings and display only through these calls, and each comes
// through the worker's synchronised or queued calls, so it runs on the main
// thread.
class DownloadWindow {
public:
    // The remote size of each package file (0 when not fetched or unknown)
    // and their sum, known before the first file is fetched.
    virtual void SetPackageSizes(const PackageSizes& sizes, int64_t total) = 0;
    // The size, speed and remaining-time display replaces the status line.
    virtual void ShowDownloadDisplay() = 0;
    // The progress bar's maximum in bytes: the download total + 20,000,000
    // for the install step. The bar counts in ProgressBarUnit(max) bytes.
    virtual void SetProgressMax(int64_t max) = 0;
    // The fetched/total text and the remaining time.
    virtual void ShowTransferTexts(const std::wstring& sizeText, const std::wstring& remainingText) = 0;
    // Every file is in place: the progress messages still queued are handled
    // now, before the install step takes over the display.
    virtual void HandlePendingProgress() = 0;
    // A file could not be fetched: its name in brackets followed by the
    // error text; cancelling is no longer offered.
    virtual void ShowDownloadFailure(const std::wstring& fileName, const std::wstring& errorText) = 0;

protected:
    ~DownloadWindow() = default;
};

}  // namespace installer
