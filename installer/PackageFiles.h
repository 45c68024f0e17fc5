#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace installer {

// The package files; the values are their slots in `FileSizes`.
enum PackageFile : size_t {
    SetupZip,
    MaindbDb,
    ExeIco,
    TestFlashZip,
    TestFlash2Zip,
    TestFlash3Zip,
    PlayFlashZip,
    UninstallExe,
    kPackageFileCount
};

using PackageSizes = std::array<int64_t, kPackageFileCount>;
using PackageUrls = std::array<std::string, kPackageFileCount>;

// File name in the temp folder, by slot.
inline constexpr std::array<std::wstring_view, kPackageFileCount> kPackageFileNames = {
    L"setup.zip",      L"Maindb.db",      L"exe.ico",       L"TestFlash.zip",
    L"TestFlash2.zip", L"TestFlash3.zip", L"PlayFlash.zip", L"uninstall.exe"};

// `DownloadStage` while the file is fetched, by slot.
inline constexpr std::array<int, kPackageFileCount> kDownloadStages = {0, 1, 6, 2, 3, 4, 5, 7};

// The order in which the files are fetched (their stages in this order are
// 0, 1, 6, 7, 2, 3, 4, 5), and the order of their size requests.
inline constexpr std::array<PackageFile, kPackageFileCount> kFetchOrder = {
    SetupZip, MaindbDb, ExeIco, UninstallExe, TestFlashZip, TestFlash2Zip, TestFlash3Zip, PlayFlashZip};
inline constexpr std::array<PackageFile, kPackageFileCount> kSizeRequestOrder = {
    ExeIco, TestFlash3Zip, PlayFlashZip, UninstallExe, SetupZip, MaindbDb, TestFlashZip, TestFlash2Zip};

// Files that are skipped when their size is 0 (not chosen, or unknown).
inline constexpr bool IsOptionalPackage(PackageFile file) {
    return file == ExeIco || file == TestFlash2Zip || file == TestFlash3Zip || file == PlayFlashZip;
}

// The URL of every file the edition fetches (an empty text for the others):
// `serverUrl` (scheme and host, no trailing slash) followed by the file's
// path on the server. `appName` and `appEName` are the deciphered settings,
// 8-bit text in code page 936.
PackageUrls BuildPackageUrls(std::string_view serverUrl, std::string_view appName, std::string_view appEName);

// Files are fetched in ranged pieces of this many bytes plus one.
inline constexpr int64_t kPieceSize = 524288;

// The Range text of the piece that starts at `held` bytes: up to held +
// kPieceSize while a whole piece remains, else up to `fileSize` itself (one
// past the last byte; the server cuts the range at the file's end).
std::string PieceRange(int64_t held, int64_t fileSize);

// The bytes fetched over all files: the sizes of the files before the one of
// `stage` in the fetch order, plus `held` bytes of the current one.
int64_t FetchedBytes(const PackageSizes& sizes, int stage, int64_t held);

}  // namespace installer
