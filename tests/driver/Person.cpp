#include "tests/driver/Person.h"

#include "framework/CodePage.h"
#include "framework/Win32Error.h"

#include <shlobj.h>
#include <wrl/client.h>

#include <stdexcept>


namespace person {
namespace {

constexpr auto kInputSettle = 60ms;

struct WindowSearch {
    DWORD processId;
    const std::wstring* caption;
    const wchar_t* className;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    if (search->caption && WindowCaption(window) != *search->caption) return TRUE;
    if (search->className) {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (std::wstring(name) != search->className) return TRUE;
    }
    search->found = window;
    return FALSE;
}

HWND FindTopLevel(DWORD processId, const std::wstring* caption, const wchar_t* className) {
    WindowSearch search{processId, caption, className, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void SendMouse(DWORD flags, POINT screenPoint = {}) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    if (flags & MOUSEEVENTF_MOVE) {
        // Absolute coordinates run from 0 to 65535 across the primary screen.
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        input.mi.dx = MulDiv(screenPoint.x, 65535, width - 1);
        input.mi.dy = MulDiv(screenPoint.y, 65535, height - 1);
        flags |= MOUSEEVENTF_ABSOLUTE;
    }
    input.mi.dwFlags = flags;
    if (SendInput(1, &input, sizeof(input)) != 1) throw framework::Win32Error("SendInput", "mouse");
    // The target handles its input asynchronously; a person's hand is not
    // faster than this either.
    Sleep(static_cast<DWORD>(kInputSettle.count()));
}

POINT OnScreen(HWND window, POINT point) {
    ClientToScreen(window, &point);
    return point;
}

// Tests run side by side on one display: another program's window may lie
// over the point. The target's own window is brought to the front first, as a
// person would before clicking into it.
void BringToPoint(HWND window, POINT screenPoint) {
    const HWND root = GetAncestor(window, GA_ROOT);
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (GetAncestor(WindowFromPoint(screenPoint), GA_ROOT) == root) return;
        SetWindowPos(root, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(root);
        Sleep(20);
    }
}

}  // namespace

Process Process::Start(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                       HANDLE output) {
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, output != nullptr, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        throw framework::Win32Error("CreateProcessW", framework::WideToUtf8(program));
    }
    CloseHandle(info.hThread);
    Process process;
    process.handle_.reset(info.hProcess);
    process.id_ = info.dwProcessId;
    return process;
}

bool Process::Running() const { return WaitForSingleObject(handle_.get(), 0) == WAIT_TIMEOUT; }

std::optional<DWORD> Process::WaitForExit(std::chrono::milliseconds limit) {
    if (WaitForSingleObject(handle_.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(handle_.get(), &code);
    return code;
}

void Process::Kill() {
    if (Running()) {
        TerminateProcess(handle_.get(), 1);
        WaitForSingleObject(handle_.get(), 5000);
    }
}

void Process::WaitUntilIdle(std::chrono::milliseconds limit) {
    WaitForInputIdle(handle_.get(), static_cast<DWORD>(limit.count()));
}

std::wstring WindowCaption(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

std::vector<HWND> VisibleWindows(DWORD processId, const std::wstring& caption) {
    std::vector<HWND> found;
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, nullptr, caption.c_str())) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId && IsWindowVisible(window)) found.push_back(window);
    }
    return found;
}

HWND WaitForWindow(DWORD processId, const std::wstring& caption, std::chrono::milliseconds limit) {
    return WaitFor(limit, [&] { return FindTopLevel(processId, &caption, nullptr); });
}

std::optional<MessageBoxSeen> WaitForMessageBox(DWORD processId, std::chrono::milliseconds limit) {
    HWND box = WaitFor(limit, [&] { return FindTopLevel(processId, nullptr, L"#32770"); });
    if (!box) return std::nullopt;
    MessageBoxSeen seen;
    seen.window = box;
    seen.caption = WindowCaption(box);
    // The message text is the static control with id 0xFFFF.
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    seen.text = text;
    return seen;
}

std::optional<MessageBoxSeen> AnswerMessageBox(DWORD processId, int buttonId, std::chrono::milliseconds limit) {
    std::optional<MessageBoxSeen> box = WaitForMessageBox(processId, limit);
    if (box) PressButton(box->window, buttonId);
    return box;
}

void PressButton(HWND dialog, int buttonId) {
    HWND button = GetDlgItem(dialog, buttonId);
    if (!button) throw std::runtime_error("the dialog has no button " + std::to_string(buttonId));
    SendMessageW(button, BM_CLICK, 0, 0);
}

void MoveMouse(HWND window, POINT point) {
    const POINT screenPoint = OnScreen(window, point);
    BringToPoint(window, screenPoint);
    SendMouse(MOUSEEVENTF_MOVE, screenPoint);
}

void Click(HWND window, POINT point) {
    MoveMouse(window, point);
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    SendMouse(MOUSEEVENTF_LEFTUP);
}

void Drag(HWND window, POINT from, POINT to) {
    MoveMouse(window, from);
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    constexpr int kSteps = 6;
    const POINT start = OnScreen(window, from);
    const POINT end = OnScreen(window, to);
    for (int step = 1; step <= kSteps; ++step) {
        SendMouse(MOUSEEVENTF_MOVE, {start.x + (end.x - start.x) * step / kSteps,
                                     start.y + (end.y - start.y) * step / kSteps});
    }
    SendMouse(MOUSEEVENTF_LEFTUP);
}

HWND FindChild(HWND parent, const wchar_t* className, int index) {
    HWND child = nullptr;
    for (int i = 0; i <= index; ++i) {
        child = FindWindowExW(parent, child, className, nullptr);
        if (!child) return nullptr;
    }
    return child;
}

bool ChildVisible(HWND child) { return child && IsWindowVisible(child); }

std::wstring ControlText(HWND control) {
    // WM_GETTEXT rather than GetWindowText, which does not ask a window of
    // another process for its text.
    const auto length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

void TypeInto(HWND edit, const std::wstring& text) {
    RECT client;
    GetClientRect(edit, &client);
    Click(edit, {client.right / 2, client.bottom / 2});
    SendMessageW(edit, EM_SETSEL, 0, -1);
    for (wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
}

bool IsChecked(HWND checkBox) { return SendMessageW(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED; }

RECT WindowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

Picture CaptureClient(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    Picture picture;
    picture.width = client.right;
    picture.height = client.bottom;
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);

    HDC windowDc = GetDC(window);
    HDC memory = CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, picture.width, picture.height, windowDc, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* source = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = source[i] & 0x00FFFFFF;
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, windowDc);
    return picture;
}

InkSpan InkInBand(const Picture& picture, int top, int bottom) {
    InkSpan span;
    if (top < 0 || top >= picture.height) return span;
    const uint32_t background = picture.At(2, top);
    for (int y = top; y < bottom && y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (picture.At(x, y) == background) continue;
            if (span.left < 0 || x < span.left) span.left = x;
            if (x > span.right) span.right = x;
        }
    }
    return span;
}

std::optional<Shortcut> ReadShortcut(const std::wstring& linkFile) {
    // The shell's link object lives in the calling thread's apartment.
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::optional<Shortcut> shortcut;
    {
        Microsoft::WRL::ComPtr<IShellLinkW> link;
        Microsoft::WRL::ComPtr<IPersistFile> file;
        wchar_t text[MAX_PATH] = {};
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) &&
            SUCCEEDED(link.As(&file)) && SUCCEEDED(file->Load(linkFile.c_str(), STGM_READ)) &&
            SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) {
            shortcut.emplace();
            shortcut->target = text;
            text[0] = L'\0';
            link->GetWorkingDirectory(text, MAX_PATH);
            shortcut->workingDirectory = text;
            text[0] = L'\0';
            link->GetDescription(text, MAX_PATH);
            shortcut->description = text;
            text[0] = L'\0';
            link->GetIconLocation(text, MAX_PATH, &shortcut->iconIndex);
            shortcut->iconFile = text;
        }
    }
    if (SUCCEEDED(apartment)) CoUninitialize();
    return shortcut;
}

DWORD RunToEnd(const std::wstring& program, const std::wstring& arguments, std::chrono::milliseconds limit) {
    Process process = Process::Start(program, arguments);
    const std::optional<DWORD> code = process.WaitForExit(limit);
    if (!code) {
        process.Kill();
        throw std::runtime_error(framework::WideToUtf8(program) + " did not finish in time");
    }
    return *code;
}

}  // namespace person
