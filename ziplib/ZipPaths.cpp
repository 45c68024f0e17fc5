#include "ziplib/ZipPaths.h"

#include "ziplib/AzLib.h"

namespace ziplib {
namespace {

bool HasDrive(const std::string& path) { return path.size() >= 2 && path[1] == ':'; }

bool IsDotsAndSpaces(const std::string& part) { return part.find_first_not_of(". ") == std::string::npos; }

// Windows opens the device, not a file, for these names whatever extension
// follows ("nul.txt", "Com1.tar.gz", "aux .log").
bool IsDeviceName(const std::string& part) {
    std::string base = part.substr(0, part.find('.'));
    base.erase(base.find_last_not_of(' ') + 1);
    base = AsciiLowerCase(base);
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' &&
           base[3] <= '9';
}

// "." and empty parts stay where they are; ".", "..", "...", ". ." and the
// like after trimming trailing dots and spaces would not. Windows drops a
// part's trailing dots and spaces, so "x.txt." would land on "x.txt" and
// "d./" in "d/": such parts are refused rather than merged with another
// entry.
bool IsPlainPart(const std::string& part) {
    if (part.empty() || part == ".") return true;
    return !IsDotsAndSpaces(part) && part.find(':') == std::string::npos && !part.ends_with('.') &&
           !part.ends_with(' ') && !IsDeviceName(part);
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
