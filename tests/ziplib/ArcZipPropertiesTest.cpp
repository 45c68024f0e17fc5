/*
 * Tests the settings of TArcZip: its defaults, setters that change other settings, normalisation
 * of names and folders, dialogs opened by a "?" in a name, Assign, access by index, and where
 * messages go. The fixture supplies the zip object, a temporary folder and a prompts object that
 * records dialog titles and answers them.
 */
#include "tests/ziplib/ExtractFixture.h"

namespace ziplib {
namespace {

using testing::FixturePath;

class ArcZipPropertiesTest : public testing::ExtractFixture {};

TEST_F(ArcZipPropertiesTest, ANewComponentHasItsDefaults) {
    TArcZip fresh;
    EXPECT_EQ(fresh.ThisVersion(), 310);
    EXPECT_EQ(fresh.ThisBuild(), 1);
    EXPECT_EQ(fresh.SortMode, TZipSortMode::ByNone);
    EXPECT_EQ(fresh.OverwriteMode, TUZOverwriteMode::Prompt);
    EXPECT_EQ(fresh.IncompleteZipMode, TIncompleteZipMode::izAssumeMulti);
    EXPECT_TRUE(fresh.DoProcessMessages);
    EXPECT_TRUE(fresh.RetainAttributes);
    // By default hidden and system files are excluded, while read-only and archive files are
    // included.
    EXPECT_FALSE(fresh.IncludeHiddenFiles());
    EXPECT_FALSE(fresh.IncludeSysFiles());
    EXPECT_TRUE(fresh.IncludeReadOnlyFiles());
    EXPECT_TRUE(fresh.IncludeArchiveFiles());
    EXPECT_EQ(fresh.AttributeMask(), 57);
    EXPECT_EQ(fresh.PackLevel, 6);
    EXPECT_EQ(fresh.MultiZipInfo.BlockSize, 1457600);
    EXPECT_TRUE(fresh.GetCheckDiskLabels());
    EXPECT_EQ(fresh.Count(), 0);
}

TEST_F(ArcZipPropertiesTest, PathSettersHaveTheirSideEffects) {
    // SetRelativePaths(true) also turns on StorePaths and Recurse. Later, SetStorePaths(false)
    // clears both RelativePaths and StoreVolumes.
    zip.SetRelativePaths(true);
    EXPECT_TRUE(zip.StorePaths());
    EXPECT_TRUE(zip.Recurse);
    zip.SetStoreVolumes(true);
    zip.SetStorePaths(false);
    EXPECT_FALSE(zip.RelativePaths());
    EXPECT_FALSE(zip.StoreVolumes());

    // DestDir loses its trailing backslash, while RootDir gains one and is copied into
    // RelativePathList as its only entry.
    zip.SetDestDir("C:\\out\\");
    EXPECT_EQ(zip.DestDir(), "C:\\out");
    zip.SetRootDir("top");
    EXPECT_EQ(zip.RootDir(), "top\\");
    EXPECT_EQ(zip.RelativePathList, std::vector<std::string>{"top\\"});
    zip.SetRootDir("");
    EXPECT_EQ(zip.RelativePathList, std::vector<std::string>{""});

    zip.SetMultiMode(TMultiMode::mmBlocks);
    EXPECT_EQ(zip.MultiZipInfo.MultiMode, TMultiMode::mmBlocks);
}

TEST_F(ArcZipPropertiesTest, TheSameNameInAnotherCaseKeepsTheDirectory) {
    const std::string archive = FixturePath("twin.zip");
    zip.SetZipName(archive);
    zip.SetDestDir(temp.Path());
    // UnZip reads the directory. Setting the same name in another case keeps that directory, with
    // Count staying at 4, and keeps the name as first spelled. A different archive clears the
    // directory, so Count is 0 until it is read.
    zip.UnZip();
    EXPECT_EQ(zip.Count(), 4);
    std::string upper = archive;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    zip.SetZipName(upper);
    EXPECT_EQ(zip.Count(), 4);
    EXPECT_EQ(zip.ZipName(), archive);
    zip.SetZipName(FixturePath("bad-crc.zip"));
    EXPECT_EQ(zip.Count(), 0);
}

TEST_F(ArcZipPropertiesTest, QuestionMarksAskTheUser) {
    try {
        // A name ending in "?" opens a dialog through the prompts object. Before prompts.chosen is
        // set the dialog is cancelled, and each setter throws EUserCanceled with its own message.
        zip.SetZipName("C:\\packages\\?");
        FAIL() << "a cancelled dialog set the name";
    } catch (const EUserCanceled& error) {
        EXPECT_STREQ(error.what(), "User canceled setting zip file name.");
    }
    try {
        zip.SetDestDir("?");
        FAIL() << "a cancelled dialog set the folder";
    } catch (const EUserCanceled& error) {
        EXPECT_STREQ(error.what(), "User canceled Set Desination Directory");
    }
    // The chosen folder is normalised like any DestDir, losing its trailing backslash.
    prompts.chosen = "D:\\chosen\\";
    zip.SetDestDir("?");
    EXPECT_EQ(zip.DestDir(), "D:\\chosen");
    prompts.chosen = FixturePath("twin.zip");
    zip.SetZipName("C:\\packages\\?");
    EXPECT_EQ(zip.ZipName(), FixturePath("twin.zip"));
    // Every dialog, cancelled or not, records its title in call order.
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{"Open a Zip File", "Select Destination Directory",
                                                          "Select Destination Directory", "Open a Zip File"}));
}

TEST_F(ArcZipPropertiesTest, AssignCopiesTheSettings) {
    TArcZip source;
    source.SetZipName(FixturePath("twin.zip"));
    source.SetDestDir("C:\\x");
    source.RecreateDirs = true;
    source.OverwriteMode = TUZOverwriteMode::Never;
    source.FilesList = {"*.txt"};
    source.PackLevel = 9;
    source.SetRelativePaths(true);
    source.SetIncludeHiddenFiles(true);
    source.BlockMode = TBlockMode::bmClassic;
    // Most settings are carried over. IncludeHiddenFiles and BlockMode, however, come out as the
    // defaults of zip rather than the values of source.
    zip.Assign(source);
    EXPECT_EQ(zip.ZipName(), FixturePath("twin.zip"));
    EXPECT_EQ(zip.DestDir(), "C:\\x");
    EXPECT_TRUE(zip.RecreateDirs);
    EXPECT_EQ(zip.OverwriteMode, TUZOverwriteMode::Never);
    EXPECT_EQ(zip.FilesList, std::vector<std::string>{"*.txt"});
    EXPECT_EQ(zip.PackLevel, 9);
    EXPECT_TRUE(zip.RelativePaths());
    EXPECT_FALSE(zip.IncludeHiddenFiles());
    EXPECT_EQ(zip.BlockMode, TBlockMode::bmStandard);
}

TEST_F(ArcZipPropertiesTest, CommentsAndNamesAreReadByIndex) {
    zip.SetZipName(FixturePath("comment-65535.zip"));
    zip.SetDestDir(temp.Path());
    zip.UnZip();
    EXPECT_EQ(zip.Filename(1), "docs\\a.txt");
    EXPECT_EQ(zip.FileComment(1), "");
    const std::string comment = zip.ZipComment();
    // An archive comment of 65535 bytes is read whole, up to its last character.
    EXPECT_EQ(comment.size(), 65535u);
    EXPECT_EQ(comment.back(), '!');
    try {
        // Index 4 is past the end and raises EListError naming the index.
        zip.Filename(4);
        FAIL() << "an index past the end was read";
    } catch (const EListError& error) {
        EXPECT_STREQ(error.what(), "Index 4 is out of range");
    }
}

TEST_F(ArcZipPropertiesTest, MessagesGoToTheHandlerWhenOneIsAssigned) {
    std::vector<int> ids;
    // With OnHandleMessage assigned, error message 197 reaches the handler with the caption "Zip
    // Error" and never reaches the prompts. Setting result to IDOK answers it.
    zip.OnHandleMessage = [&ids](TArcUnZip&, int id, const std::string&, const std::string& caption, uint32_t,
                                 int& result) {
        ids.push_back(id);
        EXPECT_EQ(caption, "Zip Error");
        result = IDOK;
    };
    ExtractLikeTheInstaller(FixturePath("unknown-method.zip"), temp.Path());
    EXPECT_EQ(ids, std::vector<int>{197});
    EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace ziplib
