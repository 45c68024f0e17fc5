#include "ziplib/AzFiles.h"

#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "ziplib/AzLib.h"

#include <windows.h>

namespace ziplib {

using framework::Cp936ToWide;

bool DirExists(const std::string& path) { return framework::DirectoryExists(Cp936ToWide(path)); }

void ForceDirs(const std::string& path) {
    const std::string folder = StripBackslash(path);
    if (folder.size() < 3 || DirExists(folder)) return;
    // Failure here is tolerated: the file or folder written next into it
    // fails visibly instead.
    framework::ForceDirectories(Cp936ToWide(folder));
}

bool FileExistsLFN(const std::string& name) { return framework::FileExists(Cp936ToWide(name)); }

std::string CurrentDir() {
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length > buffer.size()) {
        buffer.resize(length);
        length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    buffer.resize(length);
    return framework::WideToCp936(buffer);
}

bool IsRemovableDrive(const std::string& path) {
    const UINT type = GetDriveTypeW(Cp936ToWide(path.substr(0, 3)).c_str());
    return type == DRIVE_REMOVABLE || type == DRIVE_CDROM;
}

std::string GetVolumeLabel(const std::string& path) {
    wchar_t label[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(Cp936ToWide(path.substr(0, 3)).c_str(), label, MAX_PATH + 1, nullptr, nullptr,
                               nullptr, nullptr, 0)) {
        return {};
    }
    return framework::WideToCp936(label);
}

bool YieldProcess() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return true;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return false;
}

std::optional<uint64_t> VolumeFreeSpace(const std::string& folder) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(Cp936ToWide(folder).c_str(), &available, nullptr, nullptr)) {
        return std::nullopt;
    }
    return available.QuadPart;
}

}  // namespace ziplib
