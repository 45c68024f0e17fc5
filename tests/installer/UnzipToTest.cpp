/*
 * Drives UnzipTo, which extracts a zip archive into a destination folder through a TArcZip,
 * records what it makes in a CreatedItems, and calls a RetryFileInUse callback whenever a file it
 * must replace is held open. The fixture points the archive object at scripted prompts before each
 * test, gives every test its own temporary folder, and supplies a callback that fails the test if
 * it is ever called. Results are checked by comparing the extracted tree with a reference folder,
 * by holding files open with an exclusive handle to drive the callback, and by the messages of the
 * exceptions thrown for damaged, missing or non-zip archives.
 */
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/UniqueHandle.h"
#include "installer/UnzipTo.h"
#include "tests/ziplib/ZipTestSupport.h"
#include "ziplib/ZipLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace installer {
namespace {

using ziplib::testing::FixturePath;

class UnzipToTest : public ::testing::Test {
protected:
    // SetUp runs before every test body, so each UnzipTo call below sees the scripted prompts
    // rather than none.
    void SetUp() override { arczp1.Prompts = &prompts; }

    const ziplib::TZipLibrary zipLibrary;
    ziplib::testing::TTempFolder temp;
    ziplib::testing::TAnsweringPrompts prompts;
    ziplib::TArcZip arczp1;
    // Collects what every UnzipTo call of one test makes, across calls; RemoveAll later takes away
    // exactly these items.
    CreatedItems created;
    // Where no test holds a file, nothing is asked.
    const RetryFileInUse neverAsked = [](const std::wstring& file) {
        // Returning false means giving up on the file, so a stray question also ends the
        // extraction.
        ADD_FAILURE() << "asked about " << framework::WideToUtf8(file);
        return false;
    };
};

// The first call fills an empty folder; the second runs over it as an earlier installation would.
TEST_F(UnzipToTest, UnpacksEveryEntryOverAnEarlierInstallation) {
    const std::string folder = temp / "product";
    UnzipTo(arczp1, FixturePath("infozip.zip"), folder, created, neverAsked);
    ziplib::testing::WriteFileBytes(folder + "\\readme.txt", "changed by the user");
    // The second destination ends in a backslash, yet DestDir is expected to equal the folder
    // without it.
    UnzipTo(arczp1, FixturePath("infozip.zip"), folder + "\\", created, neverAsked);
    ziplib::testing::ExpectSameTree(folder, FixturePath("infozip.zip.ref"), true);
    EXPECT_EQ(arczp1.DestDir(), folder);
}

// Checks that extraction clears the read-only attribute and replaces the file instead of failing
// on it.
TEST_F(UnzipToTest, AReadOnlyFileOfAnEarlierInstallationLosesTheAttributeAndIsReplaced) {
    const std::string folder = temp / "product";
    UnzipTo(arczp1, FixturePath("infozip.zip"), folder, created, neverAsked);
    const std::wstring readme = framework::Cp936ToWide(folder + "\\readme.txt");
    ziplib::testing::WriteFileBytes(folder + "\\readme.txt", "the earlier installation's");
    // SetFileAttributesW returns nonzero on success, so the ASSERT stops the test if the attribute
    // could not be set.
    ASSERT_TRUE(SetFileAttributesW(readme.c_str(), FILE_ATTRIBUTE_READONLY));
    // A second name for the old file: it shows the attribute the old file
    // had when it was replaced (Wine, unlike Windows, replaces a read-only
    // file all the same).
    const std::wstring oldFile = framework::Cp936ToWide(temp / "old-readme.txt");
    // The hard link shares the old file's data and attributes, and keeps them once readme.txt
    // names a new file.
    ASSERT_TRUE(CreateHardLinkW(oldFile.c_str(), readme.c_str(), nullptr));

    UnzipTo(arczp1, FixturePath("infozip.zip"), folder, created, neverAsked);
    ziplib::testing::ExpectSameTree(folder, FixturePath("infozip.zip.ref"), true);
    // The old file lost its read-only attribute before it was replaced.
    EXPECT_FALSE(GetFileAttributesW(oldFile.c_str()) & FILE_ATTRIBUTE_READONLY);
    // The old contents survive under the link, so the file was replaced rather than written over
    // in place.
    EXPECT_EQ(ziplib::testing::ReadFileBytes(temp / "old-readme.txt"), "the earlier installation's");
}

TEST_F(UnzipToTest, AFileInUseIsAskedAboutUntilItIsLetGoOrTheUserGivesUp) {
    const std::string folder = temp / "product";
    UnzipTo(arczp1, FixturePath("infozip.zip"), folder, created, neverAsked);
    const std::wstring readme = framework::Cp936ToWide(folder + "\\readme.txt");
    ziplib::testing::WriteFileBytes(folder + "\\readme.txt", "the earlier installation's");
    // Share mode 0 opens the file exclusively: no other open of it, UnzipTo's included, succeeds
    // while the handle lives.
    const auto hold = [&] {
        return framework::UniqueFileHandle(
            CreateFileW(readme.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    };

    // Asked twice: still held at the first Retry, let go before the second.
    framework::UniqueFileHandle holder = hold();
    ASSERT_TRUE(holder);
    std::vector<std::wstring> asked;
    // Returning true asks for a retry; the handle is let go at the second question, so the retry
    // after it succeeds and the callback sees exactly two calls.
    UnzipTo(arczp1, FixturePath("infozip.zip"), folder, created, [&](const std::wstring& file) {
        asked.push_back(file);
        if (asked.size() == 2) holder.reset();
        return true;
    });
    // Only readme.txt is held, so it is the one file asked about, once per failed attempt.
    EXPECT_EQ(asked, (std::vector<std::wstring>{readme, readme}));
    ziplib::testing::ExpectSameTree(folder, FixturePath("infozip.zip.ref"), true);

    // Given up on: the old file stays, and the error names it.
    ziplib::testing::WriteFileBytes(folder + "\\readme.txt", "the earlier installation's");
    holder = hold();
    ASSERT_TRUE(holder);
    try {
        // Returning false gives up at once, and UnzipTo is expected to throw FileStillInUse rather
        // than return.
        UnzipTo(arczp1, FixturePath("infozip.zip"), folder, created, [](const std::wstring&) { return false; });
        ADD_FAILURE() << "no FileStillInUse";
    } catch (const FileStillInUse& error) {
        EXPECT_EQ(error.File(), readme);
    }
    // The exclusive handle would block the read below, so it is released first.
    holder.reset();
    EXPECT_EQ(ziplib::testing::ReadFileBytes(folder + "\\readme.txt"), "the earlier installation's");
}

// The destination already holds the user's files; only the items UnzipTo creates may be recorded,
// so RemoveAll leaves the user's folder, its files and the replaced readme.txt.
TEST_F(UnzipToTest, RecordsWhatItMakesSoThatOnlyThatIsTakenAway) {
    // The user's folder, with a file the archive replaces and one in a
    // folder the archive also writes into.
    const std::string folder = temp / "product";
    ASSERT_TRUE(framework::ForceDirectories(framework::Cp936ToWide(folder + "\\data")));
    ziplib::testing::WriteFileBytes(folder + "\\readme.txt", "the user's");
    ziplib::testing::WriteFileBytes(folder + "\\data\\mine.txt", "the user's");
    UnzipTo(arczp1, FixturePath("infozip.zip"), folder, created, neverAsked);
    ASSERT_TRUE(ziplib::testing::Exists(folder + "\\empty-folder"));
    ASSERT_TRUE(ziplib::testing::Exists(folder + "\\data\\sub\\deep.txt"));

    // RemoveAll takes away the extracted files and folders, including empty-folder and data\sub,
    // but not data, which existed before.
    created.RemoveAll();
    std::vector<std::string> left;
    for (const auto& [name, item] : ziplib::testing::ReadTree(folder)) left.push_back(name);
    EXPECT_EQ(left, (std::vector<std::string>{"data", "data\\mine.txt", "readme.txt"}));
    EXPECT_TRUE(ziplib::testing::Exists(folder));
}

// What UnzipTo throws, as the install step sees it: its message.
std::string ErrorOf(const std::function<void()>& unzip) {
    try {
        unzip();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no exception";
}

TEST_F(UnzipToTest, ADamagedPackageIsAnErrorOfItsOwn) {
    // For example leftOut(1, 2, "bad-crc.zip") gives "only 1 of the 2 entries of " plus the
    // fixture path of bad-crc.zip plus " could be extracted".
    const auto leftOut = [](int extracted, int entries, const char* archive) {
        return "only " + std::to_string(extracted) + " of the " + std::to_string(entries) + " entries of " +
               FixturePath(archive) + " could be extracted";
    };
    const struct {
        const char* archive;
        std::string error;
    } cases[] = {
        {"bad-crc.zip", leftOut(1, 2, "bad-crc.zip")},
        {"bigger.zip", leftOut(1, 2, "bigger.zip")},
        {"shorter.zip", leftOut(1, 2, "shorter.zip")},
        {"unknown-method.zip", leftOut(1, 2, "unknown-method.zip")},
        // Seven entries leave the destination: refused, and not written.
        {"traversal.zip", leftOut(3, 10, "traversal.zip")},
        // No password: only the three folders.
        {"7zz-encrypted.zip", leftOut(3, 10, "7zz-encrypted.zip")},
        // No password, though the empty one passes the check byte.
        {"check-byte-collision-deflated.zip", leftOut(0, 1, "check-byte-collision-deflated.zip")},
        {"truncated-deflate.zip", "error"},
        {"premature-end.zip", "Premature end of file reached"},
        {"not-a-zip.zip", "Incomplete Zip File"},
        {"empty-file.zip", "Incomplete Zip File"},
        {"local-signature.zip", "Not a valid zip file!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        // Each archive extracts into a folder named after it, which the check below relies on.
        EXPECT_EQ(ErrorOf([&] { UnzipTo(arczp1, FixturePath(c.archive), temp / c.archive, created, neverAsked); }),
                  c.error);
    }
    // Nothing landed beside the destinations.
    for (const auto& [name, item] : ziplib::testing::ReadTree(temp.Path())) {
        SCOPED_TRACE(name);
        // The part of the relative name before the first backslash; a name with none is taken
        // whole.
        const std::string top = name.substr(0, name.find('\\'));
        // A top-level name that matches no archive means some entry was written outside its
        // destination.
        EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&](const auto& c) { return top == c.archive; }));
    }
    const std::string missing =
        ErrorOf([&] { UnzipTo(arczp1, temp / "missing.zip", temp / "missing", created, neverAsked); });
    // Error 2 is the Win32 code for a file that was not found.
    EXPECT_TRUE(missing.starts_with("CreateFileW failed for " + temp / "missing.zip" + ": ")) << missing;
    EXPECT_TRUE(missing.ends_with("(error 2)")) << missing;
}

TEST_F(UnzipToTest, AnEntryLeftOutNamesTheArchive) {
    try {
        // Extracting straight into the temporary folder's root; the error must still name the
        // archive, not the destination.
        UnzipTo(arczp1, FixturePath("bad-crc.zip"), temp.Path(), created, neverAsked);
        FAIL() << "a damaged entry went unnoticed";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "only 1 of the 2 entries of " + FixturePath("bad-crc.zip") +
                                                 " could be extracted");
    }
}

}  // namespace
}  // namespace installer
