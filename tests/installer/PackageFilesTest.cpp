/*
 * Checks how the package download is laid out: which URL each file slot gets from the edition's
 * names, which byte range each request asks for, and how many bytes count as fetched at a given
 * file. The expected URLs are spelled out in full, so every separator and folder suffix is pinned
 * down. An empty string marks a slot the edition does not fetch.
 */
#include "installer/PackageFiles.h"

#include "framework/CodePage.h"

#include <gtest/gtest.h>

namespace installer {
namespace {

// Has no trailing slash, so every separator in the expected URLs comes from BuildPackageUrls.
constexpr char kServer[] = "http://host";

TEST(PackageFilesTest, TheEditionChoosesTheFilesAndTheirPaths) {
    // The cases show the rules. 冲刺 in the name picks OrtilCCB for setup.zip and fetches exe.ico
    // from BRELTFlash plus AppEName past its ninth character: BRELTCCB_Word2007Flash gives
    // Word2007Flash, and BRELTCCB_ gives an empty folder. Otherwise 保过 picks Ortil and anything
    // else Ortilwzb. Word2007Flash adds TestFlash3 and PlayFlash, WORD2003 adds TestFlash3 alone,
    // and these matches are case-sensitive.
    const struct {
        const char* name;
        std::wstring appName;
        std::string appEName;
        PackageUrls expected;  // in slot order
    } cases[] = {
        {"冲刺 edition with Word2007 and Flash: every file", L"Aldenfor冲刺班", "BRELTCCB_Word2007Flash",
         {"http://host//2014BRELT_install/OrtilCCB/setup.zip",
          "http://host/2014BRELT_install/BRELTCCB_Word2007Flash/Data/Maindb.db",
          "http://host//BRELTFlash/Word2007Flash/exe.ico",
          "http://host/2014BRELT_install/BRELTCCB_Word2007Flash/TestFlash/TestFlash.zip",
          "http://host/2014BRELT_install/BRELTCCB_Word2007Flash/TestFlash/TestFlash2.zip",
          "http://host/2014BRELT_install/BRELTCCB_Word2007Flash/TestFlash/TestFlash3.zip",
          "http://host/2014BRELT_install/BRELTCCB_Word2007Flash/TestFlash/PlayFlash.zip",
          "http://host//2014BRELT_install/uninstall/uninstall.exe"}},
        {"保过 edition BRELT_XP: the fixed BRELT_XP1 folder, no icon", L"Aldenfor保过班", "BRELT_XP",
         {"http://host//2014BRELT_install/Ortil/setup.zip", "http://host/2014BRELT_install/BRELT_XP1/Data/Maindb.db",
          "", "http://host/2014BRELT_install/BRELT_XP1/TestFlash/TestFlash.zip",
          "http://host/2014BRELT_install/BRELT_XP1/TestFlash/TestFlash2.zip", "", "",
          "http://host//2014BRELT_install/uninstall/uninstall.exe"}},
        {"other edition BRELTBGB_JS: its folder name + 1", L"Aldenfor标准版", "BRELTBGB_JS2014",
         {"http://host//2014BRELT_install/Ortilwzb/setup.zip",
          "http://host/2014BRELT_install/BRELTBGB_JS20141/Data/Maindb.db", "",
          "http://host/2014BRELT_install/BRELTBGB_JS20141/TestFlash/TestFlash.zip",
          "http://host/2014BRELT_install/BRELTBGB_JS20141/TestFlash/TestFlash2.zip", "", "",
          "http://host//2014BRELT_install/uninstall/uninstall.exe"}},
        {"冲刺 wins over 保过; WORD2003 brings TestFlash3 from the edition's own folder", L"冲刺保过",
         "BRELTBGB_JS_WORD2003",
         {"http://host//2014BRELT_install/OrtilCCB/setup.zip",
          "http://host/2014BRELT_install/BRELTBGB_JS_WORD20031/Data/Maindb.db",
          "http://host//BRELTFlash/JS_WORD2003/exe.ico",
          "http://host/2014BRELT_install/BRELTBGB_JS_WORD20031/TestFlash/TestFlash.zip",
          "http://host/2014BRELT_install/BRELTBGB_JS_WORD20031/TestFlash/TestFlash2.zip",
          "http://host/2014BRELT_install/BRELTBGB_JS_WORD2003/TestFlash/TestFlash3.zip", "",
          "http://host//2014BRELT_install/uninstall/uninstall.exe"}},
        {"the tests are case-sensitive", L"Aldenfor", "BRELT_word2007flash",
         {"http://host//2014BRELT_install/Ortilwzb/setup.zip",
          "http://host/2014BRELT_install/BRELT_word2007flash/Data/Maindb.db", "",
          "http://host/2014BRELT_install/BRELT_word2007flash/TestFlash/TestFlash.zip",
          "http://host/2014BRELT_install/BRELT_word2007flash/TestFlash/TestFlash2.zip", "", "",
          "http://host//2014BRELT_install/uninstall/uninstall.exe"}},
        {"an AppEName of nine characters leaves the icon folder empty", L"冲刺", "BRELTCCB_",
         {"http://host//2014BRELT_install/OrtilCCB/setup.zip", "http://host/2014BRELT_install/BRELTCCB_/Data/Maindb.db",
          "http://host//BRELTFlash//exe.ico", "http://host/2014BRELT_install/BRELTCCB_/TestFlash/TestFlash.zip",
          "http://host/2014BRELT_install/BRELTCCB_/TestFlash/TestFlash2.zip", "", "",
          "http://host//2014BRELT_install/uninstall/uninstall.exe"}},
        // The bytes of 冲刺 (B3 E5 B4 CC) inside 俺 (B0 B3), 宕 (E5 B4) and 烫 (CC CC).
        {"冲刺's bytes across character boundaries do not count", L"俺宕烫", "BRELT",
         {"http://host//2014BRELT_install/Ortilwzb/setup.zip", "http://host/2014BRELT_install/BRELT/Data/Maindb.db", "",
          "http://host/2014BRELT_install/BRELT/TestFlash/TestFlash.zip",
          "http://host/2014BRELT_install/BRELT/TestFlash/TestFlash2.zip", "", "",
          "http://host//2014BRELT_install/uninstall/uninstall.exe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name goes in as code page 936 bytes, so the 冲刺 and 保过 tests run on bytes and must
        // match whole characters, as the last case checks.
        const PackageUrls urls = BuildPackageUrls(kServer, framework::WideToCp936(c.appName), c.appEName);
        // Compares slot by slot and traces each file's name, so a failure names the one URL that
        // differs.
        for (size_t slot = 0; slot < kPackageFileCount; ++slot) {
            SCOPED_TRACE(framework::WideToUtf8(kPackageFileNames[slot]));
            EXPECT_EQ(urls[slot], c.expected[slot]);
        }
    }
}

// The expected range runs from the bytes already held to the lesser of held plus 524288 and the
// file size. For 524289 held of 1048578, that is 524289 + 524288 = 1048577, which is below the
// size. For 1000000 held of 1500000, the size 1500000 is the lower of the two.
TEST(PackageFilesTest, PiecesAsk524288BytesPastTheirStartAndTheLastOneTheFileSize) {
    const struct {
        int64_t held, fileSize;
        const char* range;
    } cases[] = {
        {1000000, 1500000, "1000000-1500000"},  // a resumed file's only piece
        {0, 524288, "0-524288"},               // exactly one piece
        {0, 1048578, "0-524288"},
        {524289, 1048578, "524289-1048577"},
        {0, 524287, "0-524287"},
        {0, 3000000000, "0-524288"},
        {2999999999, 3000000000, "2999999999-3000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        EXPECT_EQ(PieceRange(c.held, c.fileSize), c.range);
    }
}

// Each size sits in its own decimal digits, so a sum shows exactly which files were counted.
// 80004321 for TestFlash2Zip is 1 + 20 + 300 + 80000000 + 4000, so uninstall.exe is counted before
// the TestFlash packages even though its slot is last.
TEST(PackageFilesTest, FetchedBytesCountEveryFileBeforeTheCurrentOneInFetchOrder) {
    PackageSizes sizes{};
    sizes[SetupZip] = 1;
    sizes[MaindbDb] = 20;
    sizes[ExeIco] = 300;
    sizes[TestFlashZip] = 4000;
    sizes[TestFlash2Zip] = 50000;
    sizes[TestFlash3Zip] = 600000;
    sizes[PlayFlashZip] = 7000000;
    sizes[UninstallExe] = 80000000;
    const struct {
        PackageFile current;
        int64_t before;
    } cases[] = {
        {SetupZip, 0},
        {MaindbDb, 1},
        {ExeIco, 21},
        {UninstallExe, 321},
        {TestFlashZip, 80000321},
        {TestFlash2Zip, 80004321},
        {TestFlash3Zip, 80054321},
        {PlayFlashZip, 80654321},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(framework::WideToUtf8(kPackageFileNames[c.current]));
        // The file's stage comes from kDownloadStages. The third argument, 7, is added on top of
        // the earlier files' sizes, and the current file's own size is not counted.
        EXPECT_EQ(FetchedBytes(sizes, kDownloadStages[c.current], 7), c.before + 7);
    }
}

}  // namespace
}  // namespace installer
