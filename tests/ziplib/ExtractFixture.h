#pragma once

#include "tests/ziplib/ZipTestSupport.h"
#include "ziplib/ArcZip.h"
#include "ziplib/ZipLibrary.h"

#include <gtest/gtest.h>

namespace ziplib::testing {

// A component with the library started, dialogs answered and a scratch
// folder to extract into.
class ExtractFixture : public ::testing::Test {
protected:
    void SetUp() override { zip.Prompts = &prompts; }

    // The settings of the install step (every entry, stored folders,
    // existing files replaced); returns UnZip's count.
    int ExtractLikeTheInstaller(const std::string& archive, const std::string& destDir) {
        zip.SetZipName(archive);
        zip.SetDestDir(destDir);
        zip.DoAll = true;
        zip.RecreateDirs = true;
        zip.OverwriteMode = TUZOverwriteMode::Always;
        zip.SetRelativePaths(true);
        zip.AddDirEntriesOnRecurse = true;
        zip.FilesList.push_back("*.*");
        zip.SetStorePaths(true);
        return zip.UnZip();
    }

    const TZipLibrary library;
    TTempFolder temp;
    TAnsweringPrompts prompts;
    TArcZip zip;
};

}  // namespace ziplib::testing
