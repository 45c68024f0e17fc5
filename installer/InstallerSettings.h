#pragma once

#include "installer/AppInfo.h"
#include "installer/PackageFiles.h"

#include <cstdint>
#include <string>

namespace installer {

// The settings of one installer run, held by the main window and written on
// its thread only. Text is 8-bit, code page 936, except the temp folder: the
// installer may be started from a folder that code page 936 cannot name.
struct InstallerSettings {
    // Written once by the window's creation; the download worker takes a
    // copy of what it reads when it is made. The temp folder is the
    // executable's folder + "temp", without a trailing backslash.
    std::wstring TempDir;
    AppInfoTexts AppInfoValues;
    // The configuration as copied out of the executable, in the temp folder.
    std::wstring AppInfoFilePath() const { return TempDir + L"\\appinfo.xml"; }

    // Told by the download worker through the window (DownloadWindow) before
    // it shows its display: the remote size of each package file (0 when
    // not fetched or unknown) and their sum.
    PackageSizes FileSizes{};
    int64_t TotalDownloadSize = 0;
    // Told by the worker when the first piece starts: the progress bar's
    // maximum in bytes, the download total + 20,000,000 for the install
    // step (0 until then). The bar itself counts in
    // ProgressBarUnit(ProgressMax) bytes.
    int64_t ProgressMax = 0;
};

}  // namespace installer
