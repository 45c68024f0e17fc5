#pragma once

#include "installer/AppInfo.h"
#include "installer/PackageFiles.h"

#include <cstdint>
#include <string>

namespace installer {

// The settings of one installer run, written once by the main window's
// creation and read by the download and install steps. Text is 8-bit, code
// page 936, except the temp folder: the installer may be started from a
// folder that code page 936 cannot name.
struct InstallerSettings {
    // The executable's folder + "temp", without a trailing backslash.
    std::wstring TempDir;
    AppInfoTexts AppInfoValues;

    // Written by the download worker before it shows its display: the remote
    // size of each package file (0 when not fetched or unknown) and their sum.
    PackageSizes FileSizes{};
    int64_t TotalDownloadSize = 0;
    // The progress bar's maximum in bytes: the download total + 20,000,000
    // for the install step; 0 until the first piece starts. The bar itself
    // counts in ProgressBarUnit(ProgressMax) bytes.
    int64_t ProgressMax = 0;
};

}  // namespace installer
