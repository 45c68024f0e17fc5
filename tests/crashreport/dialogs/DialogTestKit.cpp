#include "tests/crashreport/dialogs/DialogTestKit.h"

#include "framework/CodePage.h"
#include "tests/support/BuildFiles.h"

#include <cstdio>
#include <fstream>

namespace crashreport::testing {

CallThread::~CallThread() {
    // A call that hangs must not take the test program down with it.
    if (!Finished(10s)) TerminateThread(Handle(), 1);
}

bool CallThread::Finished(std::chrono::milliseconds limit) {
    return WaitForSingleObject(Handle(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

HWND WaitForOwnWindow(const std::wstring& caption, std::chrono::milliseconds limit) {
    HWND window = person::WaitForWindow(GetCurrentProcessId(), caption, limit);
    // A person acts on what has been drawn. A click posted before the first
    // paint is taken first, and a dialog closed unpainted counts as never
    // seen (its message then comes again in a message box).
    if (window) UpdateWindow(window);
    return window;
}

namespace {

BOOL CALLBACK MatchMessageBox(HWND window, LPARAM parameter) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    // A message box is a dialog whose text is the static control 0xFFFF;
    // the crash dialogs are dialogs too, without it.
    if (processId != GetCurrentProcessId() || !IsWindowVisible(window) || std::wstring(className) != L"#32770" ||
        !GetDlgItem(window, 0xFFFF)) {
        return TRUE;
    }
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
}

}  // namespace

std::optional<person::MessageBoxSeen> WaitForOwnMessageBox(std::chrono::milliseconds limit) {
    HWND box = person::WaitFor(limit, [] {
        HWND found = nullptr;
        EnumWindows(MatchMessageBox, reinterpret_cast<LPARAM>(&found));
        return found;
    });
    if (!box) return std::nullopt;
    return person::MessageBoxSeen{box, person::WindowCaption(box), person::ControlText(GetDlgItem(box, 0xFFFF))};
}

void Press(HWND dialog, int buttonId) { PostMessageW(GetDlgItem(dialog, buttonId), BM_CLICK, 0, 0); }

void SaveScreenshot(HWND window, const std::string& name) {
    const person::Picture picture = person::CaptureClient(window);
    const std::wstring folder = testing_support::BuildFile(ALDENFOR_DIALOG_SHOTS);
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\" + framework::Utf8ToWide(name) + L".bmp";

    const int stride = (picture.width * 3 + 3) & ~3;
    const DWORD dataSize = static_cast<DWORD>(stride * picture.height);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = header.bfOffBits + dataSize;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = picture.width;
    info.biHeight = picture.height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = dataSize;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    for (int y = picture.height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t pixel = picture.At(x, y);
            row += static_cast<char>(pixel & 0xFF);
            row += static_cast<char>((pixel >> 8) & 0xFF);
            row += static_cast<char>((pixel >> 16) & 0xFF);
        }
        row.resize(static_cast<size_t>(stride), '\0');
        bytes += row;
    }
    testing_support::WriteWholeFile(file, bytes);
}

void AllowSending(TRavelinModuleOptions& options) {
    options.Set(&TRavelinOptionValues::EmailSendMode, TEmailSendMode::SMTPServer);
}

namespace {

// Each fixture has a folder of its own, even two at once in one test.
std::wstring NextFolderName() {
    static int count = 0;
    return L"crash-dialogs-" + std::to_wstring(++count);
}

}  // namespace

SessionFixture::SessionFixture() : Folder(NextFolderName()) {
    Session.IniFile = Folder.Cp936(L"Ravelin.ini");
    Session.DialogMessage = "Access violation at address 00401234. Read of address 00000000.";
    Report.GeneralText = "Ravelin 6.0.12\r\n\r\nUser:\r\n-----\r\n  3.3 Email: user@example.com\r\n";
    Report.ReportText = Report.GeneralText + "\r\nCall Stack:\r\n";
    Report.OriginalReportText = Report.ReportText;
    Report.SendText = Report.ReportText;
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    Session.DialogWorkArea = area;
}

}  // namespace crashreport::testing
