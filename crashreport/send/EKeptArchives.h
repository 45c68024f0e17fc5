#pragma once

#include <cstddef>
#include <string>

// The archives kept after failed sends, beside the program, the newest ten
// of each report's archive. Names are 8-bit text in code page 936.
namespace crashreport {

// Where a failed send keeps its archive: the folder of `outputPath` (the
// program's own file name placed by ResolveOutputPath) + `decoratedName`.
std::string KeptArchiveName(const std::string& outputPath, const std::string& decoratedName);

// Moves `zipName` to `keptName` (replacing an older one of that name), then
// runs CleanupKeptArchives in its folder for the archive's bare name. False
// when the archive could not be moved.
inline constexpr size_t kKeptArchives = 10;
bool KeepFailedArchive(const std::string& zipName, const std::string& keptName, size_t keep = kKeptArchives);

// Whether `name` is a kept archive of `zipName` (a bare name such as
// "BugReport.zip"): the same name, or its base followed by "__" and the
// decoration, with the same extension; letter case ignored.
bool IsKeptArchiveName(const std::wstring& name, const std::wstring& zipName);

// Sorts the kept archives of `zipName` in `folder` (ending in "\") by name,
// case-insensitively, and deletes the first (count - keep) of them. Other
// files of the folder are never touched.
void CleanupKeptArchives(const std::string& folder, const std::string& zipName, size_t keep = kKeptArchives);

}  // namespace crashreport
