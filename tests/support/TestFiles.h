#pragma once

#include <string>

// Whole-file reads and writes and folder removal, for tests.
namespace testing_support {

// Shared for writing: the file may be a partial file a worker holds open.
std::string ReadWholeFile(const std::wstring& path);
void WriteWholeFile(const std::wstring& path, const std::string& bytes);
// Removes a folder with everything in it, read-only files included;
// whatever cannot be removed stays.
void DeleteTree(const std::wstring& folder);

}  // namespace testing_support
