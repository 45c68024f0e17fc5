#pragma once

#include <windows.h>

#include <string>

namespace framework {

bool FileExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);

// Creates a folder with all its missing parents; true when it exists afterwards.
bool ForceDirectories(const std::wstring& path);

// Full path of a loaded module, however long; of the running executable by
// default.
std::wstring ModuleFileName(HMODULE module = nullptr);

// The loaded module whose image holds `address`; nullptr when none does, the
// executable for a null address (as GetModuleHandleExW answers). Its
// reference count is left as it is.
HMODULE ModuleOfAddress(const void* address);

// The folder part of a path, with its trailing backslash ("C:\a\b.exe" -> "C:\a\").
std::wstring ExtractFilePath(const std::wstring& path);
// The rest: the file's name ("C:\a\b.exe" -> "b.exe"; "C:b.exe" -> "b.exe").
std::wstring ExtractFileName(const std::wstring& path);

}  // namespace framework
