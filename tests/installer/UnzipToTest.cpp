#include "installer/UnzipTo.h"
#include "tests/ziplib/ZipTestSupport.h"
#include "ziplib/ZipLibrary.h"

#include <gtest/gtest.h>

namespace installer {
namespace {

using ziplib::testing::FixturePath;

class UnzipToTest : public ::testing::Test {
protected:
    void SetUp() override {
        ziplib::InitializeZipLibrary();
        arczp1.Prompts = &prompts;
    }
    void TearDown() override { ziplib::FinalizeZipLibrary(); }

    ziplib::testing::TTempFolder temp;
    ziplib::testing::TAnsweringPrompts prompts;
    ziplib::TArcZip arczp1;
};

TEST_F(UnzipToTest, UnpacksEveryEntryOverAnEarlierInstallation) {
    const std::string folder = temp / "product";
    UnzipTo(arczp1, FixturePath("infozip.zip"), folder);
    ziplib::testing::WriteFileBytes(folder + "\\readme.txt", "changed by the user");
    UnzipTo(arczp1, FixturePath("infozip.zip"), folder + "\\");
    ziplib::testing::ExpectSameTree(folder, FixturePath("infozip.zip.ref"), true);
    EXPECT_EQ(arczp1.DestDir(), folder);
}

TEST_F(UnzipToTest, ADamagedPackageIsAnError) {
    for (const char* archive : {"bad-crc.zip", "bigger.zip", "shorter.zip", "unknown-method.zip", "traversal.zip",
                                "7zz-encrypted.zip", "truncated-deflate.zip", "premature-end.zip", "not-a-zip.zip",
                                "empty-file.zip", "local-signature.zip"}) {
        SCOPED_TRACE(archive);
        EXPECT_THROW(UnzipTo(arczp1, FixturePath(archive), temp / archive), std::exception);
    }
    EXPECT_THROW(UnzipTo(arczp1, temp / "missing.zip", temp / "missing"), std::exception);
}

TEST_F(UnzipToTest, AnEntryLeftOutNamesTheArchive) {
    try {
        UnzipTo(arczp1, FixturePath("bad-crc.zip"), temp.Path());
        FAIL() << "a damaged entry went unnoticed";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "only 1 of the 2 entries of " + FixturePath("bad-crc.zip") +
                                                 " could be extracted");
    }
}

}  // namespace
}  // namespace installer
