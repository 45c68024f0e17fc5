#include "ziplib/AzFiles.h"

#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/SystemLibrary.h"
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

namespace {

// The message functions of user32, bound once the process has loaded it.
struct TMessageQueue {
    explicit TMessageQueue(HMODULE user32) {
        framework::FindFunction(user32, "PeekMessageW", PeekMessageW);
        framework::FindFunction(user32, "TranslateMessage", TranslateMessage);
        framework::FindFunction(user32, "DispatchMessageW", DispatchMessageW);
        framework::FindFunction(user32, "PostQuitMessage", PostQuitMessage);
    }
    decltype(&::PeekMessageW) PeekMessageW;
    decltype(&::TranslateMessage) TranslateMessage;
    decltype(&::DispatchMessageW) DispatchMessageW;
    decltype(&::PostQuitMessage) PostQuitMessage;
};

// Null while the process has not loaded user32: it then has no window and no
// message queue, and loading user32 only to look would start the window
// system (under Wine, its desktop process) for nothing.
const TMessageQueue* MessageQueue() {
    HMODULE user32 = nullptr;
    // Pinned, so that the bound entry points stay valid.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"user32.dll", &user32)) return nullptr;
    static const TMessageQueue functions(user32);
    return &functions;
}

}  // namespace

bool YieldProcess() {
    const TMessageQueue* queue = MessageQueue();
    if (!queue) return false;
    MSG message;
    while (queue->PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            queue->PostQuitMessage(static_cast<int>(message.wParam));
            return true;
        }
        queue->TranslateMessage(&message);
        queue->DispatchMessageW(&message);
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
