#pragma once

#include <optional>
#include <string>
#include <vector>

// Where the entries of an archive go. Paths are code page 936 text.
namespace ziplib {

// The folder (ending in "\") for an entry stored in `folder` ("" or ending
// in "\"): DestDir + "\" + the stored folder, less the first matching prefix
// of `relativePathList`; a stored root ("\x\") or drive ("D:\x\") is taken
// below DestDir. Nothing when the stored folder could lead outside DestDir:
// a ".." part (or one of dots and spaces only, which Windows reads as
// such), a drive-relative "D:x", a ":" elsewhere, a device name ("NUL",
// "com1.txt"), a part ending in a dot or a space (which Windows would merge
// with the part without them), or an absolute folder without a DestDir to
// hold it.
std::optional<std::string> ResolveOutputFolder(const std::string& destDir, const std::string& folder,
                                               bool recreateDirs, const std::vector<std::string>& relativePathList);

// False for a name that is not one plain file name (".." and the like, one
// holding ":", a device name, or one ending in a dot or a space).
bool IsPlainFileName(const std::string& name);

// The folder part of a path, with its trailing "\" ("" when none).
std::string ExtractFileDir(const std::string& path);

}  // namespace ziplib
