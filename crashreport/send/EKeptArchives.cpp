/*
 * Keeps the archive of a failed send beside the program and prunes older copies of it. Names
 * arrive as code page 936 text and are converted to wide text for the Win32 file calls.
 * KeepFailedArchive moves the file first and only then runs the cleanup, so the archive just kept
 * is counted. The cleanup lists the folder, keeps the files whose names match the archive's base
 * and extension, sorts them by name and deletes all but the last `keep`.
 */
#include "crashreport/send/EKeptArchives.h"

#include "crashreport/core/ECoreText.h"
#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace crashreport {
namespace {

// Ordinal comparison of UTF-16 code units with case ignored (the TRUE argument), so the order does
// not depend on the user's locale.
bool LessIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

// The length test comes first, so `a` can point into a longer name and only its first `aLength`
// characters are compared.
bool SameIgnoringCase(const wchar_t* a, size_t aLength, const std::wstring& b) {
    return aLength == b.size() &&
           CompareStringOrdinal(a, static_cast<int>(aLength), b.c_str(), static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::string KeptArchiveName(const std::string& outputPath, const std::string& decoratedName) {
    return ExtractFilePath(outputPath) + decoratedName;
}

bool KeepFailedArchive(const std::string& zipName, const std::string& keptName, size_t keep) {
    const std::wstring from = framework::Cp936ToWide(zipName);
    const std::wstring to = framework::Cp936ToWide(keptName);
    // COPY_ALLOWED lets the move cross volumes by copying and deleting. On failure nothing is
    // pruned.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return false;
    CleanupKeptArchives(ExtractFilePath(keptName), ExtractFileName(zipName), keep);
    return true;
}

bool IsKeptArchiveName(const std::wstring& name, const std::wstring& zipName) {
    // The last dot splits the name: "a.b.zip" gives base "a.b" and extension ".zip". A name
    // without a dot is all base, with an empty extension.
    const size_t dot = zipName.rfind(L'.');
    const std::wstring base = dot == std::wstring::npos ? zipName : zipName.substr(0, dot);
    const std::wstring extension = dot == std::wstring::npos ? std::wstring() : zipName.substr(dot);
    // Guarantees that the base prefix and the extension suffix tested below cannot overlap.
    if (name.size() < base.size() + extension.size()) return false;
    if (!SameIgnoringCase(name.c_str(), base.size(), base)) return false;
    if (!SameIgnoringCase(name.c_str() + name.size() - extension.size(), extension.size(), extension)) return false;
    const std::wstring decoration = name.substr(base.size(), name.size() - base.size() - extension.size());
    // With "BugReport.zip", "BugReport__1.zip" gives "__1" and matches, "BugReport__.zip" gives
    // only "__" and fails, and "BugReportX.zip" fails.
    return decoration.empty() || (decoration.size() > 2 && decoration.starts_with(L"__"));
}

void CleanupKeptArchives(const std::string& folder, const std::string& zipName, size_t keep) {
    const std::wstring wideFolder = framework::Cp936ToWide(folder);
    const std::wstring wideZip = framework::Cp936ToWide(zipName);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    // `wideFolder` must end in a backslash for the "*" pattern and for the paths deleted below.
    framework::UniqueFindHandle search(FindFirstFileW((wideFolder + L"*").c_str(), &found));
    if (!search) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsKeptArchiveName(found.cFileName, wideZip)) {
            names.emplace_back(found.cFileName);
        }
    } while (FindNextFileW(search.get(), &found));
    // This return also keeps the unsigned `names.size() - keep` below from wrapping.
    if (names.size() <= keep) return;
    std::sort(names.begin(), names.end(), LessIgnoringCase);
    // With 12 matches and keep 10, the first two names in sorted order are deleted. A failed
    // delete is ignored.
    for (size_t i = 0; i < names.size() - keep; ++i) DeleteFileW((wideFolder + names[i]).c_str());
}

}  // namespace crashreport
