#pragma once

#include <string>

namespace installer {

// Deletes a folder tree as far as it can: every subfolder, and every file
// whose attributes hold nothing beyond read-only, hidden, system and
// archive (files with other attributes, such as a temporary or compressed
// file, stay, and so do their folders). Failures are not reported: whatever
// could not be deleted is simply left.
void DeleteFolder(const std::wstring& folder);

}  // namespace installer
