#include "ziplib/ZipPaths.h"

#include "ziplib/AzLib.h"

namespace ziplib {
namespace {

bool HasDrive(const std::string& path) { return path.size() >= 2 && path[1] == ':'; }

bool IsDotsAndSpaces(const std::string& part) { return part.find_first_not_of(". ") == std::string::npos; }

// "." and empty parts stay where they are; ".", "..", "...", ". ." and the
// like after trimming trailing dots and spaces would not.
bool IsPlainPart(const std::string& part) {
    if (part.empty() || part == ".") return true;
    return !IsDotsAndSpaces(part) && part.find(':') == std::string::npos;
}

bool IsPlainRelativePath(const std::string& path) {
    for (const std::string& part : SplitAtBackslashes(path)) {
        if (!IsPlainPart(part)) return false;
    }
    return true;
}

}  // namespace

bool IsPlainFileName(const std::string& name) { return !name.empty() && name != "." && IsPlainPart(name); }

std::string ExtractFileDir(const std::string& path) {
    const size_t slash = FindLastBackslash(path);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::optional<std::string> ResolveOutputFolder(const std::string& destDir, const std::string& folder,
                                               bool recreateDirs, const std::vector<std::string>& relativePathList) {
    if (!recreateDirs || folder.empty()) return destDir + "\\";
    std::string stored = folder;
    for (const std::string& prefix : relativePathList) {
        if (stored.size() >= prefix.size() && SameTextAscii(stored.substr(0, prefix.size()), prefix)) {
            stored.erase(0, prefix.size());
            break;
        }
    }
    const bool rooted = !stored.empty() && stored[0] == '\\';
    const bool drive = HasDrive(stored);
    if (drive && (stored.size() < 3 || stored[2] != '\\')) return std::nullopt;
    const std::string relative = drive ? stored.substr(2) : stored;
    if (!IsPlainRelativePath(relative)) return std::nullopt;
    if (!rooted && !drive) return destDir + "\\" + stored;
    if (destDir.empty()) return std::nullopt;
    return destDir + relative;
}

}  // namespace ziplib
