#include "crashreport/manager/EWindowHelpers.h"

#include "framework/CodePage.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace crashreport {
namespace {

// The framework's hidden application window, which owns the main windows of
// programs built on it.
constexpr wchar_t kApplicationClass[] = L"TApplication";

bool IsApplicationWindow(HWND window) {
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    return std::wcscmp(name, kApplicationClass) == 0;
}

LONG_PTR ExStyle(HWND window) { return GetWindowLongPtrW(window, GWL_EXSTYLE); }

HWND OwnerOf(HWND window) { return reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_HWNDPARENT)); }

bool IsRealOwner(HWND owner) { return owner && owner != GetDesktopWindow() && !IsApplicationWindow(owner); }

using WindowVisitor = std::function<bool(HWND)>;

BOOL CALLBACK VisitWindow(HWND window, LPARAM parameter) {
    try {
        return (*reinterpret_cast<const WindowVisitor*>(parameter))(window);
    } catch (...) {
        // No exception may cross the system's frames; the walk just stops
        // (the visitors only fail when out of memory).
        return FALSE;
    }
}

// Calls `visit` for each top-level window until it answers false.
void ForEachTopLevelWindow(const WindowVisitor& visit) { EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&visit)); }

bool BelongsTo(HWND window, DWORD processID) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    return owner == processID;
}

}  // namespace

bool IsMainWindow(HWND window) {
    RECT rect;
    if (!IsWindowVisible(window) || !GetWindowRect(window, &rect) || IsRectEmpty(&rect)) return false;
    HWND owner = OwnerOf(window);
    if (IsRealOwner(owner) && (ExStyle(owner) & WS_EX_TOOLWINDOW)) {
        window = owner;
        owner = OwnerOf(window);
    }
    if (IsRealOwner(owner)) return false;
    return !(ExStyle(window) & WS_EX_TOOLWINDOW) || (ExStyle(window) & WS_EX_APPWINDOW);
}

HWND FindProcessMainWindow(DWORD processID) {
    HWND found = nullptr;
    ForEachTopLevelWindow([&](HWND window) {
        if (BelongsTo(window, processID) && IsMainWindow(window)) found = window;
        return found == nullptr;
    });
    return found;
}

RECT GetProcessWindowsRect(DWORD processID) {
    RECT result = {-1, -1, -1, -1};
    bool any = false;
    ForEachTopLevelWindow([&](HWND window) {
        RECT rect;
        if (BelongsTo(window, processID) && IsWindowVisible(window) && GetWindowRect(window, &rect) &&
            rect.right > rect.left) {
            if (any) {
                UnionRect(&result, &result, &rect);
            } else {
                result = rect;
                any = true;
            }
        }
        return true;
    });
    return result;
}

bool IsOwnProcessWindow(HWND window) { return BelongsTo(window, GetCurrentProcessId()); }

std::vector<HWND> SnapshotProcessWindows() {
    std::vector<HWND> windows;
    ForEachTopLevelWindow([&](HWND window) {
        if (IsOwnProcessWindow(window)) windows.push_back(window);
        return true;
    });
    return windows;
}

bool IsNewWindow(const std::vector<HWND>& snapshot, HWND window) {
    return std::find(snapshot.begin(), snapshot.end(), window) == snapshot.end();
}

void RestoreMainWindow() {
    HWND window = FindProcessMainWindow(GetCurrentProcessId());
    if (!window || !IsIconic(window)) return;
    PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) {
        // ShowWindow and UpdateWindow would send to the owning thread and
        // wait for its answer, which a hung thread never gives.
        ShowWindowAsync(window, SW_SHOWNORMAL);
        SetForegroundWindow(window);
        return;
    }
    MSG message;
    // One message, so that the restore is under way; a WM_QUIT stays queued
    // for the program's own loop.
    if (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) && message.message != WM_QUIT &&
        PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    ShowWindow(window, SW_SHOWNORMAL);
    // Painted now: the thread that owns it is busy with the exception and
    // a screenshot would otherwise show an empty frame.
    UpdateWindow(window);
    SetForegroundWindow(window);
}

bool CopyTextToClipboard(std::string_view text) {
    const std::wstring wide = framework::Cp936ToWide(text);
    const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes);
    if (!memory) return false;
    std::memcpy(GlobalLock(memory), wide.c_str(), bytes);
    GlobalUnlock(memory);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    const bool taken = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    // Once taken the clipboard owns the memory; otherwise it is still ours.
    if (!taken) GlobalFree(memory);
    CloseClipboard();
    return taken;
}

}  // namespace crashreport
