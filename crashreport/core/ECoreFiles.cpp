/*
 * Finds the user's profile, Windows and data folders, tests whether files can be read or written,
 * and reads and writes INI values, converting each name between code page 936 and UTF-16 at the
 * Windows call. ReadIniString and WriteIniString place a bare name in the data folder, then pass
 * it to GetWritableFileName, which keeps a usable name or moves it into the data folder, creating
 * the folder. The shell's answer for the profile folder is kept in static storage shared by all
 * threads once given.
 */
#include "crashreport/core/ECoreFiles.h"

#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreText.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/UniqueHandle.h"

#include <windows.h>
#include <oleauto.h>
#include <shlobj.h>

#include <atomic>
#include <vector>

namespace crashreport {
namespace {

using framework::Cp936ToWide;
using framework::WideToCp936;

constexpr int kProfileFolderId = 0x28;  // CSIDL_PROFILE
constexpr DWORD kIniBufferSize = 2048;

std::string AskShellForProfileFolder() {
    // The library is loaded at run time and freed when the guard leaves scope, after the path is
    // copied into the result; a missing library or function, or a failing call, gives '' so that
    // GetProfileFolder falls back to the environment.
    framework::UniqueModule shfolder(LoadLibraryW(L"shfolder.dll"));
    if (!shfolder) return {};
    auto getFolderPath = reinterpret_cast<decltype(&SHGetFolderPathW)>(
        reinterpret_cast<void*>(GetProcAddress(shfolder.get(), "SHGetFolderPathW")));
    wchar_t path[MAX_PATH];
    if (!getFolderPath || FAILED(getFolderPath(nullptr, kProfileFolderId, nullptr, 0, path))) return {};
    return WideToCp936(path);
}

// The shell's answer, asked until it gives one: a user's profile folder
// stays where it is while the user is logged on. Kept in static storage
// (not the heap, which the leak checker counts at the end); the first
// thread to have an answer writes it, and no thread waits for another.
std::string ProfileFolderFromShell() {
    enum : int { kUnknown, kWriting, kKnown };
    static std::atomic<int> state{kUnknown};
    static char kept[MAX_PATH * 2];
    // This acquire load pairs with the release store below, so a thread that sees kKnown also sees
    // the whole text in kept.
    if (state.load(std::memory_order_acquire) == kKnown) return kept;
    std::string folder = AskShellForProfileFolder();
    int unknown = kUnknown;
    // Only the thread that moves the state from kUnknown to kWriting fills kept; an empty or
    // over-long answer, or one found after another thread claimed the slot, is returned unkept, so
    // an empty answer is asked again next call.
    if (!folder.empty() && folder.size() < sizeof(kept) && state.compare_exchange_strong(unknown, kWriting)) {
        folder.copy(kept, folder.size());
        kept[folder.size()] = '\0';
        state.store(kKnown, std::memory_order_release);
    }
    return folder;
}

std::string ModuleBaseName() {
    return ExtractFileTitle(WideToCp936(framework::ModuleFileName()));
}

bool CanUse(const std::string& fileName, bool readOnly) {
    return readOnly ? CanReadFile(fileName) : CanWriteFile(fileName);
}

bool EnsureFolder(const std::string& folder) {
    return IsDirectory(folder) || framework::ForceDirectories(Cp936ToWide(folder));
}

bool HasFolder(const std::string& fileName) { return fileName.find_first_of("\\/:") != std::string::npos; }

std::string InDataFolder(const std::string& fileName) {
    // Any backslash, slash or colon means a path was given, which stays as it is; "x.ini" becomes
    // the data folder, a backslash and "x.ini".
    return HasFolder(fileName) ? fileName : IncludeTrailingBackslash(GetDataFolder()) + fileName;
}

}  // namespace

std::string GetProfileFolder() {
    std::string folder = ProfileFolderFromShell();
    if (folder.empty()) folder = GetEnvVar("UserProfile");
    return folder.empty() ? "\\" : folder;
}

std::string GetWindowsFolder() {
    wchar_t path[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(path, MAX_PATH);
    // A length of MAX_PATH or more is the size a longer path would need, so it gives '' like the
    // failure 0.
    return length == 0 || length >= MAX_PATH ? std::string() : WideToCp936(std::wstring_view(path, length));
}

std::string GetDataFolder() { return GetProfileFolder() + "\\Ravelin"; }

std::string ShortToLongFileName(const std::string& fileName) {
    // Only a name with "~" can hold a short component, so others return without touching the disk.
    if (fileName.find('~') == std::string::npos) return fileName;
    const std::wstring wide = Cp936ToWide(fileName);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return fileName;
    std::wstring full(size, L'\0');
    // The first call counts the terminator and the second does not, so the resize drops it.
    full.resize(GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));

    // The root ("C:" or "\\server\share") stays; each component after it is
    // looked up while the path so far exists.
    size_t start = 0;
    if (full.starts_with(L"\\\\")) {
        // For "\\server\share\dir" this is the backslash after "share"; with nothing after the
        // share it is npos and the path is returned whole.
        start = full.find(L'\\', full.find(L'\\', 2) + 1);
    } else {
        start = full.find(L'\\');
    }
    if (start == std::wstring::npos) return WideToCp936(full);
    std::wstring result = full.substr(0, start);
    while (start < full.size()) {
        const size_t end = std::min(full.find(L'\\', start + 1), full.size());
        const std::wstring component = full.substr(start + 1, end - start - 1);
        WIN32_FIND_DATAW found;
        framework::UniqueFindHandle find(FindFirstFileW((result + L'\\' + component).c_str(), &found));
        // E.g. "C:\PROGRA~1\x.txt": "C:" stays and "PROGRA~1" is replaced by the long name
        // FindFirstFileW reports; the first component that is empty (a trailing backslash) or not
        // found ends the walk, with the rest appended as it was.
        if (component.empty() || !find) {
            result += full.substr(start);
            break;
        }
        result += L'\\';
        result += found.cFileName;
        start = end;
    }
    return WideToCp936(result);
}

TDateTime GetFileDateTime(const std::string& fileName) {
    WIN32_FIND_DATAW found;
    framework::UniqueFindHandle find(FindFirstFileW(Cp936ToWide(fileName).c_str(), &found));
    if (!find) return 0;
    return FileWriteTimeToDateTime(found.ftLastWriteTime);
}

TDateTime FileWriteTimeToDateTime(const FILETIME& lastWrite) {
    FILETIME local;
    WORD dosDate = 0;
    WORD dosTime = 0;
    double result = 0;
    // UTC becomes local time, then a DOS date and time (1980 to 2107 only), then an OLE date; a
    // failure at any step gives 0.
    if (!FileTimeToLocalFileTime(&lastWrite, &local) || !FileTimeToDosDateTime(&local, &dosDate, &dosTime) ||
        !DosDateTimeToVariantTime(dosDate, dosTime, &result)) {
        return 0;
    }
    return result;
}

bool CanReadFile(const std::string& fileName) {
    framework::UniqueFileHandle file(CreateFileW(Cp936ToWide(fileName).c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.valid();
}

bool CanWriteFile(const std::string& fileName) {
    const std::wstring name = Cp936ToWide(fileName);
    framework::UniqueFileHandle file(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    // ERROR_ALREADY_EXISTS is set only when the file was there before, and must be read before
    // another call changes the last error.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    // The handle is closed first, since DeleteFileW fails on a file still open without delete
    // sharing.
    file.reset();
    // A test file that cannot be removed again changes nothing that matters.
    if (!existed) DeleteFileW(name.c_str());
    return true;
}

bool IsDirectory(const std::string& name) { return framework::DirectoryExists(Cp936ToWide(name)); }

bool FileExists(const std::string& name) { return framework::FileExists(Cp936ToWide(name)); }

bool GetWritableFileName(std::string& fileName, bool useProgramSubFolder, bool readOnly) {
    // E.g. an unwritable "C:\App\x.log" becomes "x.log" in the data folder, or in its sub-folder
    // named by ModuleBaseName with useProgramSubFolder.
    if (CanUse(fileName, readOnly)) return true;
    std::string folder = GetDataFolder();
    if (!EnsureFolder(folder)) return false;
    if (useProgramSubFolder) {
        folder += "\\" + ModuleBaseName();
        if (!EnsureFolder(folder)) return false;
    }
    const std::string candidate = folder + "\\" + ExtractFileName(fileName);
    // fileName changes only after the candidate passes, so false leaves the caller's name as it
    // was.
    if (!CanUse(candidate, readOnly)) return false;
    fileName = candidate;
    return true;
}

std::string ReadIniString(const std::string& fileName, const std::string& section, const std::string& key,
                          const std::string& defaultValue) {
    std::string name = InDataFolder(fileName);
    // Tested for reading, so a missing INI file gives defaultValue without creating anything.
    if (!GetWritableFileName(name, false, true)) return defaultValue;
    std::vector<wchar_t> buffer(kIniBufferSize);
    const DWORD length = GetPrivateProfileStringW(
        Cp936ToWide(section).c_str(), Cp936ToWide(key).c_str(), Cp936ToWide(defaultValue).c_str(),
        buffer.data(), kIniBufferSize, Cp936ToWide(name).c_str());
    return WideToCp936(std::wstring_view(buffer.data(), length));
}

void WriteIniString(const std::string& fileName, const std::string& section, const std::string& key,
                    const std::string& value) {
    std::string name = InDataFolder(fileName);
    // The write test may create and delete the file; WritePrivateProfileStringW then creates it
    // again with the value.
    if (!GetWritableFileName(name, false, false)) return;
    // A failed write leaves the old value: positions are only remembered for
    // comfort.
    WritePrivateProfileStringW(Cp936ToWide(section).c_str(), Cp936ToWide(key).c_str(),
                               Cp936ToWide(value).c_str(), Cp936ToWide(name).c_str());
}

}  // namespace crashreport
