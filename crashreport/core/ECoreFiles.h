#pragma once

#include <windows.h>

#include <string>

// Folders and files of the crash reporter. Names are 8-bit text in code page
// 936; the Windows calls behind them take UTF-16, so nothing depends on the
// machine's code page. Failures give '', 0 or false.
namespace crashreport {

// Days since 1899-12-30 with the time of day as fraction, local time (the
// OLE automation date).
using TDateTime = double;

// The user's profile folder; the variable "UserProfile" when the shell cannot
// tell; "\" when neither can.
std::string GetProfileFolder();
std::string GetWindowsFolder();
// The reporter's own data folder: the profile folder + "\Ravelin".
std::string GetDataFolder();

// A name holding "~" rebuilt from its long components, as far as they exist;
// other names unchanged.
std::string ShortToLongFileName(const std::string& fileName);

// Last-write time of the file as local time, at the 2-second resolution of a
// DOS date-time; 0 when the file does not exist.
TDateTime GetFileDateTime(const std::string& fileName);
// A file's last-write time as GetFileDateTime gives it; 0 when it cannot be
// converted.
TDateTime FileWriteTimeToDateTime(const FILETIME& lastWrite);

// An existing file that can be opened for reading.
bool CanReadFile(const std::string& fileName);
// A file that can be opened (or created) for reading and writing; a file that
// the test had to create is deleted again.
bool CanWriteFile(const std::string& fileName);
bool IsDirectory(const std::string& name);
// An existing file, not a folder.
bool FileExists(const std::string& name);

// Keeps `fileName` when it can be used (read when `readOnly`, else written);
// otherwise tries the same name in the data folder (and in a sub-folder named
// after the program when `useProgramSubFolder`), creating the folders, and
// stores that name on success. False when no usable name was found.
bool GetWritableFileName(std::string& fileName, bool useProgramSubFolder, bool readOnly);

// INI values. A bare file name is placed in the data folder; a file that
// cannot be used gives `defaultValue` to a read and makes a write do nothing.
std::string ReadIniString(const std::string& fileName, const std::string& section, const std::string& key,
                          const std::string& defaultValue);
void WriteIniString(const std::string& fileName, const std::string& section, const std::string& key,
                    const std::string& value);

// The reporter's INI file of dialog positions.
inline constexpr char kRavelinIniFile[] = "Ravelin.ini";

}  // namespace crashreport
