#include "installer/UnzipTo.h"

#include "framework/CodePage.h"

#include <stdexcept>

namespace installer {

void UnzipTo(ziplib::TArcZip& arczp1, const std::string& archive, const std::string& destFolder) {
    arczp1.SetZipName(archive);
    arczp1.SetDestDir(destFolder);
    arczp1.DoAll = true;
    arczp1.RecreateDirs = true;
    arczp1.OverwriteMode = ziplib::TUZOverwriteMode::Always;
    arczp1.SetRelativePaths(true);
    arczp1.AddDirEntriesOnRecurse = true;
    arczp1.FilesList.push_back("*.*");
    arczp1.SetStorePaths(true);
    const int extracted = arczp1.UnZip();
    // With these settings every entry is selected: whatever the component
    // skipped (damaged data, a file it could not write, an unsafe path) is
    // missing from the installation.
    if (extracted != arczp1.Count()) {
        throw std::runtime_error("only " + std::to_string(extracted) + " of the " + std::to_string(arczp1.Count()) +
                                 " entries of " + framework::Cp936ToUtf8(archive) + " could be extracted");
    }
}

}  // namespace installer
