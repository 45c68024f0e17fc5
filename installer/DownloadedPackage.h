#pragma once

#include "installer/PackageFiles.h"

#include <cstdint>
#include <optional>
#include <string>

namespace installer {

// How the version of kept data compares with the server's file.
enum class KeptVersion {
    Same,     // both validators named, and equal
    Other,    // both named, and different
    Unknown,  // either names none: its data must be proved byte by byte
};

// The files one package leaves in the temp folder: the complete file (its
// name), the partial data of a download under way (name + ".tmp") and the
// validator (ETag or Last-Modified) of the version of the file that either
// of them holds (name + ".validator"). Data without a validator (from a
// server that names none, or kept by an earlier installer that kept none)
// is of unknown version until its bytes are compared with the server's.
class DownloadedPackage {
public:
    DownloadedPackage(const std::wstring& tempDir, PackageFile file);

    const std::wstring& CompletePath() const { return complete_; }
    const std::wstring& PartialPath() const { return partial_; }

    // "" when none is kept.
    std::string KeptValidator() const;
    // Replaces the kept validator, durably (it must be on disk before data
    // of its version is).
    void KeepValidator(const std::string& validator) const;
    // The kept data's version against the server's validator ("" when the
    // server names none).
    KeptVersion VersionAgainst(const std::string& serverValidator) const;

    // The complete file's size; -1 when there is none.
    int64_t CompleteSize() const;
    // Removes the complete file, its partial data and its validator, so the
    // next run fetches it from scratch. Throws when one stays.
    void Remove() const;

private:
    std::wstring complete_;
    std::wstring partial_;
    std::wstring validator_;
};

// The install step's size check: the first package, in the order setup.zip,
// TestFlash.zip, TestFlash2.zip, TestFlash3.zip, PlayFlash.zip, Maindb.db
// (the three optional ones only when their size is not 0), whose file in
// `tempDir` is missing or not of the size the server gave; nothing when
// every one is right.
std::optional<PackageFile> FindPackageOfWrongSize(const std::wstring& tempDir, const PackageSizes& sizes);

// Removes a package that the install step found damaged, so the next run
// fetches it again. A file that cannot be removed stays; the install step's
// message names it.
void DiscardDamagedPackage(const std::wstring& tempDir, PackageFile file) noexcept;

}  // namespace installer
