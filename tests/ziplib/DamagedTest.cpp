/*
 * Tests how extraction handles damaged or hostile archives. The cases are truncated or malformed
 * data, a missing end record, bad entries among good ones, paths leaving the destination, device
 * names, inflated declared sizes, overlapping entries and checks on free disk space. The fixture's
 * ExtractLikeTheInstaller runs the extraction, while handlers assigned to zip record skip reasons,
 * CRC values, file sizes and free-space queries.
 */
#include "framework/CodePage.h"
#include "tests/ziplib/ExtractFixture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace ziplib {
namespace {

using testing::Exists;
using testing::FixturePath;

class DamagedTest : public testing::ExtractFixture {};

// Runs `extract` and checks that it throws `Error` with `message`.
template <typename Error>
void ExpectError(const std::function<void()>& extract, const char* message) {
    try {
        extract();
        ADD_FAILURE() << "no exception";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), message);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another exception: " << error.what();
    }
}

TEST_F(DamagedTest, DamagedDataAbortsTheExtractionWithTheComponentsError) {
    const struct {
        const char* archive;
        const char* file;
        std::function<void(const std::function<void()>&)> check;
    } cases[] = {
        {"truncated-deflate.zip", "cut.txt",
         [](const std::function<void()>& run) { ExpectError<EZCompressionError>(run, "error"); }},
        {"premature-end.zip", "long.txt",
         [](const std::function<void()>& run) {
             ExpectError<EFatalUnzipError>(run, "Premature end of file reached");
         }},
        {"local-signature.zip", "sig.txt",
         [](const std::function<void()>& run) { ExpectError<EBadZipFile>(run, "Not a valid zip file!"); }},
        {"not-a-zip.zip", nullptr,
         [](const std::function<void()>& run) { ExpectError<EIncompleteZip>(run, "Incomplete Zip File"); }},
        {"empty-file.zip", nullptr,
         [](const std::function<void()>& run) { ExpectError<EIncompleteZip>(run, "Incomplete Zip File"); }},
        {"missing-end.zip", nullptr,
         [](const std::function<void()>& run) { ExpectError<EIncompleteZip>(run, "Incomplete Zip File"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        const std::string out = temp / c.archive;
        c.check([&] { ExtractLikeTheInstaller(FixturePath(c.archive), out); });
        // Not even a partly written file stays.
        if (c.file) {
            EXPECT_FALSE(Exists(out + "\\" + c.file));
        }
    }
}

TEST_F(DamagedTest, IncompleteZipModeDecidesAboutAFileWithoutEndRecord) {
    const struct {
        const char* archive;
        TIncompleteZipMode mode;
        std::function<void(const std::function<void()>&)> check;
    } cases[] = {
        {"not-a-zip.zip", TIncompleteZipMode::izAssumeNotAZip,
         [](const std::function<void()>& run) { ExpectError<ENotAZipFile>(run, "Not a valid zip file!"); }},
        {"not-a-zip.zip", TIncompleteZipMode::izAssumeBad,
         [](const std::function<void()>& run) { ExpectError<EBadZipFile>(run, "Not a valid zip file!"); }},
        {"empty-file.zip", TIncompleteZipMode::izAssumeBad,
         [](const std::function<void()>& run) { ExpectError<EBadZipFile>(run, "Not a valid zip file!"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        TArcZip fresh;
        fresh.IncompleteZipMode = c.mode;
        fresh.SetZipName(FixturePath(c.archive));
        fresh.SetDestDir(temp.Path());
        fresh.DoAll = true;
        c.check([&] { fresh.UnZip(); });
    }

    // The local headers of an archive that lost its end stand in for the
    // central directory.
    zip.IncompleteZipMode = TIncompleteZipMode::izAssumeBad;
    const std::string out = temp / "rebuilt";
    // Under izAssumeBad, the local headers of missing-end.zip are scanned and all 4 entries match
    // the reference tree.
    EXPECT_EQ(ExtractLikeTheInstaller(FixturePath("missing-end.zip"), out), 4);
    testing::ExpectSameTree(out, FixturePath("missing-end.zip.ref"), false);
}

TEST_F(DamagedTest, ADamagedEntryIsRefusedAndTheOthersExtracted) {
    const struct {
        const char* archive;
        const char* refused;
        bool badCrcReported;
    } cases[] = {
        {"bad-crc.zip", "bad.txt", true},
        {"bigger.zip", "big.txt", true},
        {"shorter.zip", "short.txt", true},
        {"local-extra-length.zip", "extra.txt", true},
        {"unknown-method.zip", "odd.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        std::vector<uint32_t> storedCrcs;
        zip.OnBadCRC = [&storedCrcs](TArcUnZip&, uint32_t, uint32_t stored, int) { storedCrcs.push_back(stored); };
        const std::string out = temp / c.archive;
        EXPECT_EQ(ExtractLikeTheInstaller(FixturePath(c.archive), out), 1);
        EXPECT_EQ(zip.Count(), 2);
        EXPECT_TRUE(Exists(out + "\\good.txt"));
        EXPECT_FALSE(Exists(out + "\\" + c.refused));
        EXPECT_EQ(storedCrcs.size(), c.badCrcReported ? 1u : 0u);
    }
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Unknown Compression Method"});
}

TEST_F(DamagedTest, TheBadCrcEventGetsBothValues) {
    uint32_t calculated = 0;
    uint32_t stored = 0;
    zip.OnBadCRC = [&](TArcUnZip&, uint32_t calc, uint32_t crc, int) {
        calculated = calc;
        stored = crc;
    };
    ExtractLikeTheInstaller(FixturePath("bad-crc.zip"), temp.Path());
    // The stored CRC is the value written in the archive, and the calculated one is whatever the
    // damaged data produced.
    EXPECT_EQ(stored, 0x12345678u);
    EXPECT_NE(calculated, 0x12345678u);
    EXPECT_NE(calculated, 0u);
}

TEST_F(DamagedTest, PathsLeavingDestDirAreRefusedAndNothingIsWrittenOutside) {
    const std::string out = temp / "dest";
    std::vector<std::string> refused;
    zip.OnSkippingFile = [&refused](TArcUnZip&, TSkipReason reason, const std::string& name, int, bool&) {
        EXPECT_EQ(reason, TSkipReason::srCreateError);
        refused.push_back(name);
    };
    // 7 entries are refused as srCreateError, and 3 land inside dest. Drive and rooted prefixes
    // are folded into dest as "drive" and "rooted" folders.
    EXPECT_EQ(ExtractLikeTheInstaller(FixturePath("traversal.zip"), out), 3);
    EXPECT_EQ(refused.size(), 7u);
    EXPECT_EQ(testing::ReadFileBytes(out + "\\drive\\inside1.txt"), "8");
    EXPECT_EQ(testing::ReadFileBytes(out + "\\rooted\\inside2.txt"), "9");
    EXPECT_EQ(testing::ReadFileBytes(out + "\\plain\\inside3.txt"), "10");
    // The only thing beside the destination is the destination.
    const auto beside = testing::ReadTree(temp.Path());
    for (const auto& [name, item] : beside) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind("dest", 0), 0u);
    }
    // The 6 entries are the 3 files plus their 3 folders.
    EXPECT_EQ(testing::ReadTree(out).size(), 6u);
}

TEST_F(DamagedTest, DeviceNamesAndTrailingDotsOrBlanksAreRefusedAndTheirLookAlikesExtract) {
    // Each entry holds its own name as its content.
    const struct {
        const char* name;
        bool refused;
    } cases[] = {
        {"NUL", true},           {"con.txt", true},        {"aux/inside.txt", true}, {"sub/PRN", true},
        {"COM1.log", true},      {"lpt9", true},           {"Lpt1.tar.gz", true},    {"nul .txt", true},
        {"x.txt.", true},        {"y.txt ", true},         {"d./y.txt", true},       {"e /z.txt", true},
        {"x.txt", false},        {"CONSOLE.txt", false},   {"com10.txt", false},     {"com0.txt", false},
        {"auxiliary/a.txt", false}, {"lpt.txt", false},    {"d/y.txt", false},
    };
    std::set<std::string> refused;
    zip.OnSkippingFile = [&refused](TArcUnZip&, TSkipReason reason, const std::string& name, int, bool&) {
        EXPECT_EQ(reason, TSkipReason::srCreateError);
        refused.insert(name);
    };
    const std::string out = temp / "dest";
    int plain = 0;
    // plain counts the look-alikes, 7 here, which is the expected result of the extraction.
    for (const auto& c : cases) plain += c.refused ? 0 : 1;
    EXPECT_EQ(ExtractLikeTheInstaller(FixturePath("device-names.zip"), out), plain);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.name;
        std::replace(path.begin(), path.end(), '/', '\\');
        EXPECT_EQ(refused.count(path), c.refused ? 1u : 0u);
        if (!c.refused) {
            EXPECT_EQ(testing::ReadFileBytes(out + "\\" + path), c.name);
        }
    }
    // Nothing but the look-alikes (and their folders) was written.
    size_t files = 0;
    for (const auto& [name, item] : testing::ReadTree(out)) files += item.folder ? 0 : 1;
    EXPECT_EQ(files, static_cast<size_t>(plain));
}

TEST_F(DamagedTest, AHugeDeclaredSizeReservesNoMoreThanTheDataCanGive) {
    // Reporting the maximum free space lets the space check pass. OnFilePercentDone then samples
    // the on-disk size of the file being written, keeping the largest size seen per path.
    zip.FreeSpace = [](const std::string&) { return std::optional<uint64_t>(UINT64_MAX); };
    std::string writing;
    std::map<std::string, uint64_t> largestOnDisk;
    zip.OnStartUnZip = [&writing](TArcUnZip&, int, std::string& name, bool&) { writing = name; };
    zip.OnFilePercentDone = [&](TArcUnZip&, int) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExW(framework::Cp936ToWide(writing).c_str(), GetFileExInfoStandard, &data));
        const uint64_t size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        largestOnDisk[writing] = std::max(largestOnDisk[writing], size);
    };
    const std::string out = temp / "dest";
    // Only good.txt: the others give far less than they declare.
    EXPECT_EQ(ExtractLikeTheInstaller(FixturePath("declared-huge.zip"), out), 1);
    const struct {
        const char* name;
        uint64_t limit;
    } cases[] = {
        // Stored: its own 400,000 bytes. Deflated: 1032 times its data,
        // which is far below the declared 4 GiB.
        {"huge-stored.bin", 400000},
        {"huge-deflated.txt", 1032 * 200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = out + "\\" + c.name;
        ASSERT_EQ(largestOnDisk.count(path), 1u);
        // The deflated file never grows past 206,400,000 bytes on disk, and both refused files are
        // deleted.
        EXPECT_LE(largestOnDisk[path], c.limit);
        EXPECT_FALSE(Exists(path));
    }
}

TEST_F(DamagedTest, AnEntryWhoseBytesLieInsideAnothersIsRefused) {
    std::vector<std::string> refused;
    zip.OnSkippingFile = [&refused](TArcUnZip&, TSkipReason reason, const std::string& name, int, bool&) {
        EXPECT_EQ(reason, TSkipReason::srCreateError);
        refused.push_back(name);
    };
    const std::string out = temp / "dest";
    // Entries go in archive order: outer.txt owns the bytes first.
    EXPECT_EQ(ExtractLikeTheInstaller(FixturePath("overlap-bomb.zip"), out), 2);
    // inner.txt is refused because outer.txt, earlier in the archive, already claimed its bytes.
    EXPECT_EQ(refused, std::vector<std::string>{"inner.txt"});
    EXPECT_TRUE(Exists(out + "\\outer.txt"));
    EXPECT_TRUE(Exists(out + "\\tail.txt"));
    EXPECT_FALSE(Exists(out + "\\inner.txt"));
}

TEST_F(DamagedTest, AnArchiveDeclaringMoreThanTheVolumeHoldsIsRefusedBeforeAnythingIsWritten) {
    // twin.zip declares the sizes of its three files.
    TArcZip probe;
    probe.SetZipName(FixturePath("twin.zip"));
    probe.SetDestDir(temp.Path());
    probe.DoAll = true;
    probe.RecreateDirs = true;
    probe.OverwriteMode = TUZOverwriteMode::Always;
    int64_t declared = 0;
    // Stopping in OnStartUnZipInfo learns the declared total without writing anything.
    probe.OnStartUnZipInfo = [&declared](TArcUnZip&, int, int64_t total, bool& stop) {
        declared = total;
        stop = true;
    };
    probe.UnZip();
    ASSERT_GT(declared, 0);

    const struct {
        int64_t free;
        bool refused;
    } cases[] = {{declared - 1, true}, {0, true}, {declared, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.free);
        testing::TTempFolder scratch;
        const std::string out = scratch / "dest";
        std::string asked;
        zip.FreeSpace = [&](const std::string& folder) {
            asked = folder;
            return std::optional<uint64_t>(static_cast<uint64_t>(c.free));
        };
        if (c.refused) {
            ExpectError<ENotEnoughDiskSpace>([&] { ExtractLikeTheInstaller(FixturePath("twin.zip"), out); },
                                             "Not enough free disk space to extract the archive");
            EXPECT_TRUE(testing::ReadTree(out).empty());
        } else {
            EXPECT_EQ(ExtractLikeTheInstaller(FixturePath("twin.zip"), out), 4);
        }
        EXPECT_EQ(asked, out);
    }
}

TEST_F(DamagedTest, OverAnEarlierExtractionOnlyWhatItAddsMustBeFree) {
    const std::string out = temp / "dest";
    zip.FreeSpace = [](const std::string&) { return std::optional<uint64_t>(UINT64_MAX); };
    ASSERT_EQ(ExtractLikeTheInstaller(FixturePath("twin.zip"), out), 4);
    // b.bin, cut from 5000 bytes to 1000, grows by 4000; docs\a.txt and
    // docs\c.txt stay as large. The largest file replaced has its new data
    // written beside its old version until it is complete.
    const uint64_t a = testing::ReadFileBytes(out + "\\docs\\a.txt").size();
    const uint64_t c = testing::ReadFileBytes(out + "\\docs\\c.txt").size();
    testing::WriteFileBytes(out + "\\b.bin", std::string(1000, 'b'));
    // needed is the 4000 bytes b.bin grows by, plus the largest replaced file, which is written
    // beside its old version. The ASSERT makes sure this is below the full total of 5000 + a + c.
    const uint64_t needed = 4000 + std::max<uint64_t>({1000, a, c});
    ASSERT_LT(needed, 5000 + a + c) << "the fixture shows no saving";
    for (const uint64_t free : {needed - 1, needed}) {
        SCOPED_TRACE(free);
        zip.FreeSpace = [free](const std::string&) { return std::optional<uint64_t>(free); };
        // One byte short throws and leaves b.bin at 1000 bytes. The exact amount extracts all 4
        // entries and restores b.bin to 5000.
        if (free < needed) {
            ExpectError<ENotEnoughDiskSpace>([&] { ExtractLikeTheInstaller(FixturePath("twin.zip"), out); },
                                             "Not enough free disk space to extract the archive");
            EXPECT_EQ(testing::ReadFileBytes(out + "\\b.bin"), std::string(1000, 'b'));
        } else {
            EXPECT_EQ(ExtractLikeTheInstaller(FixturePath("twin.zip"), out), 4);
            EXPECT_EQ(testing::ReadFileBytes(out + "\\b.bin").size(), 5000u);
        }
    }
}

TEST_F(DamagedTest, AnEmptyArchiveExtractsNothing) {
    // An empty but valid archive yields 0 entries without an exception, unlike empty-file.zip.
    EXPECT_EQ(ExtractLikeTheInstaller(FixturePath("empty.zip"), temp.Path()), 0);
    EXPECT_EQ(zip.Count(), 0);
}

}  // namespace
}  // namespace ziplib
