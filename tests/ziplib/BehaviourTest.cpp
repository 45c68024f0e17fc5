/*
 * Tests how TArcUnZip behaves when extracting into folders that already hold files. The tests
 * cover overwrite modes, verified replacement, masks, folder recreation, event order, skipped and
 * retried files, reloading of the cached directory, and naming of split-archive parts. Most tests
 * use the fixture's zip and its ExtractLikeTheInstaller helper. Those that need their own prompts
 * or options build a fresh TArcUnZip.
 */
#include "framework/CodePage.h"
#include "tests/support/TestZone.h"
#include "tests/ziplib/ExtractFixture.h"

#include <algorithm>

namespace ziplib {
namespace {

using testing::Exists;
using testing::FixturePath;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

class BehaviourTest : public testing::ExtractFixture {
protected:
    // twin.zip: docs\, docs\a.txt, b.bin, docs\c.txt, dated 2014-05-06 07:08:10.
    std::string Twin() const { return FixturePath("twin.zip"); }

    // Sets the last-write time of an existing file to 07:08:10 local time on 6 May of the given
    // year, which matches twin.zip's entries in all but the year. SetFileTime takes UTC, so the
    // local time is converted first.
    void SetTime(const std::string& path, int year) {
        SYSTEMTIME when = {};
        when.wYear = static_cast<WORD>(year);
        when.wMonth = 5;
        when.wDay = 6;
        when.wHour = 7;
        when.wMinute = 8;
        when.wSecond = 10;
        const FILETIME utc = testing_support::LocalToUtc(when);
        framework::UniqueFileHandle file(CreateFileW(framework::Cp936ToWide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &utc));
    }
};

TEST_F(BehaviourTest, ExistingFilesAreReplacedOnlyByVerifiedData) {
    const std::string out = temp.Path();
    WriteFileBytes(out + "\\good.txt", "old good");
    WriteFileBytes(out + "\\bad.txt", "old bad");
    WriteFileBytes(out + "\\long.txt", "old long");
    // good.txt is replaced, but bad.txt, whose data fails its check, keeps its old content. A
    // truncated entry throws and leaves long.txt untouched.
    EXPECT_EQ(ExtractLikeTheInstaller(FixturePath("bad-crc.zip"), out), 1);
    EXPECT_NE(ReadFileBytes(out + "\\good.txt"), "old good");
    EXPECT_EQ(ReadFileBytes(out + "\\bad.txt"), "old bad");
    EXPECT_THROW(ExtractLikeTheInstaller(FixturePath("premature-end.zip"), out), EFatalUnzipError);
    EXPECT_EQ(ReadFileBytes(out + "\\long.txt"), "old long");
    // No temporary file is left beside them.
    EXPECT_EQ(testing::ReadTree(out).size(), 3u);
}

TEST_F(BehaviourTest, OverwriteModesDecideAboutExistingFiles) {
    const struct {
        const char* name;
        TUZOverwriteMode mode;
        int existingYear;
        int promptAnswer;
        bool replaced;
    } cases[] = {
        {"never", TUZOverwriteMode::Never, 2014, IDYES, false},
        {"if newer, same date", TUZOverwriteMode::ifNewer, 2014, IDYES, false},
        {"if newer, older file", TUZOverwriteMode::ifNewer, 2010, IDYES, true},
        {"if older, newer file", TUZOverwriteMode::ifOlder, 2020, IDYES, true},
        {"if older, same date", TUZOverwriteMode::ifOlder, 2014, IDYES, false},
        {"prompt, yes", TUZOverwriteMode::Prompt, 2014, IDYES, true},
        {"prompt, no", TUZOverwriteMode::Prompt, 2014, IDNO, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TTempFolder out;
        WriteFileBytes(out / "b.bin", "existing");
        SetTime(out / "b.bin", c.existingYear);
        testing::TAnsweringPrompts answers(c.promptAnswer);
        TArcUnZip unzip;
        unzip.Prompts = &answers;
        std::vector<TSkipReason> skips;
        unzip.OnSkippingFile = [&skips](TArcUnZip&, TSkipReason reason, const std::string&, int, bool&) {
            skips.push_back(reason);
        };
        unzip.SetZipName(Twin());
        unzip.SetDestDir(out.Path());
        unzip.OverwriteMode = c.mode;
        unzip.FilesList = {"b.bin"};
        EXPECT_EQ(unzip.UnZip(), c.replaced ? 1 : 0);
        EXPECT_EQ(ReadFileBytes(out / "b.bin") != "existing", c.replaced);
        EXPECT_EQ(skips, c.replaced ? std::vector<TSkipReason>{} : std::vector<TSkipReason>{TSkipReason::srNoOverwrite});
        if (c.mode == TUZOverwriteMode::Prompt) {
            EXPECT_EQ(answers.messages, std::vector<std::string>{"Replace existing file b.bin?"});
        }
    }
}

TEST_F(BehaviourTest, MasksSelectEntriesAndAreUsedUpByEachUnZip) {
    zip.SetZipName(Twin());
    zip.SetDestDir(temp.Path());
    zip.RecreateDirs = true;
    zip.FilesList = {"*.TXT"};
    EXPECT_EQ(zip.UnZip(), 2);
    EXPECT_TRUE(Exists(temp / "docs\\a.txt"));
    EXPECT_FALSE(Exists(temp / "b.bin"));
    EXPECT_TRUE(zip.FilesList.empty());
    EXPECT_EQ(zip.UnZip(), 0);
    zip.DoAll = true;
    zip.OverwriteMode = TUZOverwriteMode::Always;
    EXPECT_EQ(zip.UnZip(), 4);
}

TEST_F(BehaviourTest, FoldersAreRecreatedOnlyWhenAsked) {
    zip.SetZipName(Twin());
    zip.SetDestDir(temp / "flat");
    zip.DoAll = true;
    // Without RecreateDirs the files land flat, 3 in all, and the folder entry yields nothing.
    EXPECT_EQ(zip.UnZip(), 3);
    EXPECT_TRUE(Exists(temp / "flat\\a.txt"));
    EXPECT_TRUE(Exists(temp / "flat\\c.txt"));
    EXPECT_FALSE(Exists(temp / "flat\\docs"));
}

TEST_F(BehaviourTest, EventsFollowTheExtraction) {
    std::vector<std::string> order;
    int64_t announcedBytes = 0;
    int lastTotal = -1;
    int completeCount = -1;
    // OnStartUnZipInfo comes first, with 4 entries and the declared bytes of every file, including
    // c.txt, which is skipped later. That skip is also why the last total percentage stays below
    // 100.
    zip.OnStartUnZipInfo = [&](TArcUnZip&, int files, int64_t bytes, bool&) {
        order.push_back("start " + std::to_string(files));
        announcedBytes = bytes;
    };
    zip.OnStartUnZip = [&](TArcUnZip&, int, std::string& name, bool& skip) {
        skip = name.find("c.txt") != std::string::npos;
    };
    // OnEndUnZip receives the full output path, so cutting off the length of the temporary folder
    // leaves "\b.bin". ByName puts b.bin before docs\a.txt.
    zip.OnEndUnZip = [&](TArcUnZip&, int, const std::string& name) { order.push_back(name.substr(temp.Path().size())); };
    zip.OnTotalPercentDone = [&](TArcUnZip&, int percent) { lastTotal = percent; };
    zip.OnUnZipComplete = [&](TArcUnZip&, int count) { completeCount = count; };
    zip.SortMode = TZipSortMode::ByName;
    zip.SetZipName(Twin());
    zip.SetDestDir(temp.Path());
    zip.DoAll = true;
    zip.RecreateDirs = true;
    EXPECT_EQ(zip.UnZip(), 3);
    EXPECT_EQ(order, (std::vector<std::string>{"start 4", "\\b.bin", "\\docs\\a.txt"}));
    EXPECT_EQ(announcedBytes, static_cast<int64_t>(5000 + ReadFileBytes(temp / "docs\\a.txt").size() +
                                                   ReadFileBytes(FixturePath("twin.zip.ref\\docs\\c.txt")).size()));
    EXPECT_LT(lastTotal, 100);
    EXPECT_EQ(completeCount, 3);

    bool stopped = false;
    // Stopping in OnStartUnZipInfo ends the run before any file is written, so the result is 0.
    zip.OnStartUnZipInfo = [&](TArcUnZip&, int, int64_t, bool& stop) { stop = stopped = true; };
    zip.DoAll = true;
    EXPECT_EQ(zip.UnZip(), 0);
    EXPECT_TRUE(stopped);
}

TEST_F(BehaviourTest, AFileThatCannotBeCreatedIsSkipped) {
    // A directory named b.bin blocks creating that file. It is skipped as srCreateError while the
    // other 3 entries extract.
    CreateDirectoryW(framework::Cp936ToWide(temp / "b.bin").c_str(), nullptr);
    std::vector<TSkipReason> skips;
    zip.OnSkippingFile = [&skips](TArcUnZip&, TSkipReason reason, const std::string&, int, bool&) {
        skips.push_back(reason);
    };
    EXPECT_EQ(ExtractLikeTheInstaller(Twin(), temp.Path()), 3);
    EXPECT_EQ(skips, std::vector<TSkipReason>{TSkipReason::srCreateError});
}

TEST_F(BehaviourTest, AFileHeldOpenIsSkippedAsSuchAndTriedAgainWhenTheHandlerAsks) {
    const std::string out = temp.Path();
    ASSERT_EQ(ExtractLikeTheInstaller(Twin(), out), 4);
    const std::string held = out + "\\b.bin";
    const std::wstring heldWide = framework::Cp936ToWide(held);
    WriteFileBytes(held, "the old version");
    // With ReplaceReadOnly on, the read-only attribute alone does not block replacement. The
    // handle opened with share mode 0 is what makes the file fail to open.
    ASSERT_TRUE(SetFileAttributesW(heldWide.c_str(), FILE_ATTRIBUTE_READONLY));
    zip.ReplaceReadOnly = true;
    const auto hold = [&] {
        return framework::UniqueFileHandle(
            CreateFileW(heldWide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    std::vector<std::string> skipped;

    // Given up on: the old file stays as it was, read-only too.
    framework::UniqueFileHandle holder = hold();
    ASSERT_TRUE(holder);
    zip.OnSkippingFile = [&](TArcUnZip&, TSkipReason reason, const std::string& name, int, bool&) {
        EXPECT_EQ(reason, TSkipReason::srFileOpenError);
        skipped.push_back(name);
    };
    // The held file is reported as srFileOpenError with its full path, and its content and
    // read-only attribute are both kept.
    EXPECT_EQ(ExtractLikeTheInstaller(Twin(), out), 3);
    holder.reset();
    EXPECT_EQ(skipped, std::vector<std::string>{held});
    EXPECT_EQ(ReadFileBytes(held), "the old version");
    EXPECT_TRUE(GetFileAttributesW(heldWide.c_str()) & FILE_ATTRIBUTE_READONLY);

    // Let go, and tried again.
    skipped.clear();
    holder = hold();
    ASSERT_TRUE(holder);
    // Releasing the handle and setting retry inside the handler makes the library try the file
    // again, and this time it succeeds.
    zip.OnSkippingFile = [&](TArcUnZip&, TSkipReason, const std::string& name, int, bool& retry) {
        skipped.push_back(name);
        holder.reset();
        retry = true;
    };
    EXPECT_EQ(ExtractLikeTheInstaller(Twin(), out), 4);
    EXPECT_EQ(skipped, std::vector<std::string>{held});
    EXPECT_EQ(ReadFileBytes(held), ReadFileBytes(FixturePath("twin.zip.ref\\b.bin")));
}

TEST_F(BehaviourTest, TheDirectoryIsReadAgainWhenTheArchiveChanges) {
    const std::string archive = temp / "changing.zip";
    const std::string out = temp / "out";
    WriteFileBytes(archive, ReadFileBytes(Twin()));
    // The cached directory is keyed on the file's time. Rewriting the archive with the same time
    // keeps 4 entries in memory. A new time makes UnZip reread it and find the 2 entries of
    // bad-crc.zip. With DoAll false and FilesList empty, neither call extracts anything.
    SetTime(archive, 2015);
    EXPECT_EQ(ExtractLikeTheInstaller(archive, out), 4);
    // Rewritten with the old date: the directory in memory still serves.
    WriteFileBytes(archive, ReadFileBytes(FixturePath("bad-crc.zip")));
    SetTime(archive, 2015);
    zip.DoAll = false;
    EXPECT_EQ(zip.UnZip(), 0);
    EXPECT_EQ(zip.Count(), 4);
    SetTime(archive, 2016);
    EXPECT_EQ(zip.UnZip(), 0);
    EXPECT_EQ(zip.Count(), 2);
}

TEST_F(BehaviourTest, SplitArchivesNameTheirPartsByBlockMode) {
    std::vector<std::string> asked;
    zip.OnFileNameForSplitPart = [&asked](TArcUnZip&, std::string& name, int part, TSplitPartType type) {
        asked.push_back(std::to_string(part) + "/" + std::to_string(static_cast<int>(type)));
        // The handler appends the extension for the requested part: .zip.z01 and .zip.z02 for the
        // first two, and .zip for part 3.
        name += part == 3 ? ".zip" : ".zip.z0" + std::to_string(part);
    };
    const std::string out = temp / "split";
    const int extracted = ExtractLikeTheInstaller(FixturePath("split.zip"), out);
    EXPECT_EQ(extracted, zip.Count());
    testing::ExpectSameTree(out, FixturePath("split.zip.ref"), true);
    EXPECT_NE(std::find(asked.begin(), asked.end(), "1/0"), asked.end());
}

TEST_F(BehaviourTest, ClassicBlockModeNumbersEveryPart) {
    // Copies the parts to backup.001 through backup.003. Character 12 of "split.zip.z01" is its
    // final digit, and the last part becomes 003.
    for (const char* part : {"split.zip.z01", "split.zip.z02", "split.zip"}) {
        const std::string number = part == std::string("split.zip") ? "003" : std::string("00") + part[12];
        WriteFileBytes(temp / ("backup." + number), ReadFileBytes(FixturePath(part)));
    }
    zip.BlockMode = TBlockMode::bmClassic;
    const std::string out = temp / "classic";
    // In bmClassic mode every part carries a three-digit number, and extraction starts from the
    // highest one.
    const int extracted = ExtractLikeTheInstaller(temp / "backup.003", out);
    EXPECT_EQ(extracted, zip.Count());
    testing::ExpectSameTree(out, FixturePath("split.zip.ref"), true);
}

}  // namespace
}  // namespace ziplib
