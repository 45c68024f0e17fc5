/*
 * Maps a package to its three files in the temp folder: complete, ".tmp" partial and ".validator".
 * It compares the kept validator with the server's, reports the complete file's size and removes
 * all three files. FindPackageOfWrongSize and DiscardDamagedPackage build one DownloadedPackage
 * per package for the install step's checks.
 */
#include "installer/DownloadedPackage.h"

#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "framework/Win32Error.h"

#include <windows.h>

namespace installer {
namespace {

// A validator is a header value: a few dozen characters.
constexpr size_t kMaxValidatorBytes = 1024;

void DeleteIfPresent(const std::wstring& path) {
    // A file that is already gone counts as removed, so Remove works on a package that has only
    // some of its files.
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        throw framework::Win32Error("DeleteFileW", framework::WideToUtf8(path));
    }
}

// The size of a file, or -1 when there is none.
int64_t SizeOnDisk(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return -1;
    }
    // Joins the two 32-bit halves: high 1 and low 0 give 4,294,967,296.
    return static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

}  // namespace

DownloadedPackage::DownloadedPackage(const std::wstring& tempDir, PackageFile file)
    : complete_(tempDir + L"\\" + std::wstring(kPackageFileNames[file])),
      partial_(complete_ + L".tmp"),
      validator_(complete_ + L".validator") {}

std::string DownloadedPackage::KeptValidator() const {
    if (!framework::FileExists(validator_)) return {};
    framework::File file = framework::File::OpenRead(validator_);
    // Reads at most 1024 bytes and shrinks the string to the count actually read.
    std::string text(kMaxValidatorBytes, '\0');
    text.resize(file.Read(text.data(), text.size()));
    return text;
}

void DownloadedPackage::KeepValidator(const std::string& validator) const {
    framework::File file = framework::File::Create(validator_);
    file.Write(validator.data(), validator.size());
    file.Flush();
}

KeptVersion DownloadedPackage::VersionAgainst(const std::string& serverValidator) const {
    const std::string kept = KeptValidator();
    // An empty validator on either side gives Unknown, so two empty validators never count as
    // Same.
    if (kept.empty() || serverValidator.empty()) return KeptVersion::Unknown;
    return kept == serverValidator ? KeptVersion::Same : KeptVersion::Other;
}

int64_t DownloadedPackage::CompleteSize() const { return SizeOnDisk(complete_); }

void DownloadedPackage::Remove() const {
    DeleteIfPresent(complete_);
    DeleteIfPresent(partial_);
    DeleteIfPresent(validator_);
}

std::optional<PackageFile> FindPackageOfWrongSize(const std::wstring& tempDir, const PackageSizes& sizes) {
    for (PackageFile file : {SetupZip, TestFlashZip, TestFlash2Zip, TestFlash3Zip, PlayFlashZip, MaindbDb}) {
        if (IsOptionalPackage(file) && sizes[file] == 0) continue;
        // A missing file gives -1, which never equals a server size of 0 or more, so it is
        // reported as well.
        if (SizeOnDisk(DownloadedPackage(tempDir, file).CompletePath()) != sizes[file]) return file;
    }
    return std::nullopt;
}

void DiscardDamagedPackage(const std::wstring& tempDir, PackageFile file) noexcept {
    try {
        // A temporary is enough here: Remove only needs the three paths built from tempDir and the
        // file.
        DownloadedPackage(tempDir, file).Remove();
    } catch (const std::exception&) {
        // Tolerated: the install step has failed already and says which
        // file is damaged.
    }
}

}  // namespace installer
