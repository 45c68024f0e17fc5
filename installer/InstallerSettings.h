#pragma once

#include "installer/AppInfo.h"

#include <string>

namespace installer {

// The settings of one installer run, written once by the main window's
// creation and read by the download and install steps. Text is 8-bit, code
// page 936.
struct InstallerSettings {
    // The executable's folder + "temp", without a trailing backslash.
    std::string TempDir;
    AppInfoTexts AppInfoValues;
};

}  // namespace installer
