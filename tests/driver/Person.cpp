#include "tests/driver/Person.h"

#include "framework/CodePage.h"
#include "framework/Win32Error.h"

#include <stdexcept>


namespace person {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = 50ms;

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

template <typename Probe>
auto PollUntil(std::chrono::milliseconds limit, Probe probe) -> decltype(probe()) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (auto result = probe()) return result;
        if (Clock::now() >= deadline) return {};
        Sleep(static_cast<DWORD>(kPollInterval.count()));
    }
}

}  // namespace

Process Process::Start(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder) {
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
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

HWND WaitForWindow(DWORD processId, const std::wstring& caption, std::chrono::milliseconds limit) {
    return PollUntil(limit, [&] { return FindTopLevel(processId, &caption, nullptr); });
}

std::optional<MessageBoxSeen> WaitForMessageBox(DWORD processId, std::chrono::milliseconds limit) {
    HWND box = PollUntil(limit, [&] { return FindTopLevel(processId, nullptr, L"#32770"); });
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

void PressButton(HWND dialog, int buttonId) {
    HWND button = GetDlgItem(dialog, buttonId);
    if (!button) throw std::runtime_error("the dialog has no button " + std::to_string(buttonId));
    SendMessageW(button, BM_CLICK, 0, 0);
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

DWORD RunToEnd(const std::wstring& program, const std::wstring& arguments, std::chrono::milliseconds limit) {
    Process process = Process::Start(program, arguments);
    const std::optional<DWORD> code = process.WaitForExit(limit);
    if (!code) {
        process.Kill();
        throw std::runtime_error(framework::WideToUtf8(program) + " did not finish in time");
    }
    return *code;
}

std::wstring WindowsPath(const std::string& unixPath) {
    std::wstring path = L"Z:" + framework::Utf8ToWide(unixPath);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

}  // namespace person
