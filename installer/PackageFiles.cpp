/*
 * Works out where each package file comes from and how far a download has come. BuildPackageUrls
 * picks server paths from the edition's two names, PieceRange gives one piece's Range text, and
 * FetchedBytes adds up the sizes of the files fetched before the current stage.
 */
#include "installer/PackageFiles.h"

#include "framework/CodePage.h"

namespace installer {
namespace {

// A case-sensitive test on characters, so that a word can never match
// across the boundary of two double-byte characters.
bool Contains(std::string_view text, std::wstring_view word) {
    return framework::Cp936ToWide(text).find(word) != std::wstring::npos;
}

}  // namespace

PackageUrls BuildPackageUrls(std::string_view serverUrl, std::string_view appName, std::string_view appEName) {
    const std::string server(serverUrl);
    const std::string edition(appEName);
    PackageUrls urls;

    // The first name test chooses the setup archive's folder and decides whether exe.ico gets a
    // URL at all; the other editions leave that slot empty.
    if (Contains(appName, L"冲刺")) {
        urls[SetupZip] = server + "//2014BRELT_install/OrtilCCB/setup.zip";
        // The edition's flash folder is named after AppEName from its 10th character on.
        const std::string flashFolder = edition.size() > 9 ? edition.substr(9) : std::string();
        urls[ExeIco] = server + "//BRELTFlash/" + flashFolder + "/exe.ico";
    } else if (Contains(appName, L"保过")) {
        urls[SetupZip] = server + "//2014BRELT_install/Ortil/setup.zip";
    } else {
        urls[SetupZip] = server + "//2014BRELT_install/Ortilwzb/setup.zip";
    }

    std::string folder;
    // Only the exact name BRELT_XP maps to BRELT_XP1; a name that contains BRELTBGB_JS gets its
    // own name with 1 added.
    if (edition == "BRELT_XP") {
        folder = server + "/2014BRELT_install/BRELT_XP1";
    } else if (Contains(appEName, L"BRELTBGB_JS")) {
        folder = server + "/2014BRELT_install/" + edition + "1";
    } else {
        folder = server + "/2014BRELT_install/" + edition;
    }
    urls[MaindbDb] = folder + "/Data/Maindb.db";
    urls[TestFlashZip] = folder + "/TestFlash/TestFlash.zip";
    urls[TestFlash2Zip] = folder + "/TestFlash/TestFlash2.zip";

    const std::string ownFolder = server + "/2014BRELT_install/" + edition;
    if (Contains(appEName, L"WORD2003") || Contains(appEName, L"Word2007")) {
        urls[TestFlash3Zip] = ownFolder + "/TestFlash/TestFlash3.zip";
    }
    if (Contains(appEName, L"Flash")) urls[PlayFlashZip] = ownFolder + "/TestFlash/PlayFlash.zip";
    urls[UninstallExe] = server + "//2014BRELT_install/uninstall/uninstall.exe";
    return urls;
}

std::string PieceRange(int64_t held, int64_t fileSize) {
    // Example: held 0 with fileSize 1,000,000 gives 0-524288; at held 524,288 only 475,712 bytes
    // remain, less than a piece, so the text is 524288-1000000.
    const int64_t end = fileSize - held >= kPieceSize ? held + kPieceSize : fileSize;
    return std::to_string(held) + "-" + std::to_string(end);
}

int64_t FetchedBytes(const PackageSizes& sizes, int stage, int64_t held) {
    int64_t fetched = held;
    for (PackageFile file : kFetchOrder) {
        // A stage that no file has adds up every size.
        if (kDownloadStages[file] == stage) break;
        fetched += sizes[file];
    }
    return fetched;
}

}  // namespace installer
