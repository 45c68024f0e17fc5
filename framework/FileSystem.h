#pragma once

#include <windows.h>

#include <string>

namespace framework {

bool FileExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);

// Creates a folder with all its missing parents; true when it exists afterwards.
bool ForceDirectories(const std::wstring& path);

// Full path of a loaded module; of the running executable by default.
std::wstring ModuleFileName(HMODULE module = nullptr);

// The folder part of a path, with its trailing backslash ("C:\a\b.exe" -> "C:\a\").
std::wstring ExtractFilePath(const std::wstring& path);

}  // namespace framework
