// person <command> ...: a person's actions on a running program's windows,
// for scripts (the demo) that drive the installer from outside. Windows are
// named by their caption; points are in their client coordinates; waits
// give up after the seconds given, with exit code 1.
//
//   person wait-window <caption> <seconds>    prints "left top width height" of the client area
//   person title <caption>                    prints where the title band holds drawn text
//   person click <caption> <x> <y>            moves the mouse there and clicks
//   person type <caption> <text>              types over the text of the window's edit box
//   person press <caption> <button text>      clicks the visible button labelled so ("&" ignored)
//   person text <caption> <class>             prints the text of its first child of that class
//   person answer <seconds> <ok|yes|no|cancel> waits for a message box, prints its caption and
//                                             text, presses the button
//   person wait-child <caption> <class> <shown|hidden> <seconds>
//   person wait-blank <caption> <left> <top> <right> <bottom> <seconds>
//                                             waits until nothing is drawn in that rectangle
//   person wait-gone <caption> <seconds>      waits for the window to go
//   person close-window <caption>             asks the window to close
//   person shortcut <file.lnk>                prints where a shortcut points
#include "framework/CodePage.h"
#include "tests/driver/Person.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace std::chrono_literals;

// Rows of the installer's title label.
constexpr int kTitleTop = 232;
constexpr int kTitleBottom = 262;

HWND FindByCaption(const std::wstring& caption) {
    HWND window = FindWindowW(nullptr, caption.c_str());
    return window && IsWindowVisible(window) ? window : nullptr;
}

std::chrono::milliseconds Seconds(const wchar_t* text) { return std::chrono::seconds(_wtoi(text)); }

int Fail(const std::string& what) {
    std::fprintf(stderr, "person: %s\n", what.c_str());
    return 1;
}

void PrintLine(const std::wstring& text) { std::printf("%s\n", framework::WideToUtf8(text).c_str()); }

int WaitWindow(const std::wstring& caption, std::chrono::milliseconds limit) {
    HWND window = person::WaitFor(limit, [&] { return FindByCaption(caption); });
    if (!window) return Fail("no window \"" + framework::WideToUtf8(caption) + "\"");
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT client;
    GetClientRect(window, &client);
    std::printf("%ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
    return 0;
}

int Title(HWND window) {
    const person::Picture picture = person::CaptureClient(window);
    const auto [left, right] = person::InkInBand(picture, kTitleTop, kTitleBottom);
    if (left < 0) {
        std::printf("no title drawn\n");
    } else {
        std::printf("title drawn from x=%d to x=%d (centre %d of a %d-pixel window)\n", left, right,
                    (left + right) / 2, picture.width);
    }
    return 0;
}

int Answer(std::chrono::milliseconds limit, const std::wstring& button) {
    const int id = button == L"yes" ? IDYES : button == L"no" ? IDNO : button == L"cancel" ? IDCANCEL : IDOK;
    HWND box = person::WaitFor(limit, [] { return FindWindowW(L"#32770", nullptr); });
    if (!box) return Fail("no message box");
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    PrintLine(L"[" + person::WindowCaption(box) + L"] " + text);
    person::PressButton(box, id);
    return 0;
}

int Press(HWND window, const std::wstring& label) {
    auto withoutAmpersands = [](std::wstring text) {
        std::erase(text, L'&');
        return text;
    };
    for (int index = 0;; ++index) {
        HWND button = person::FindChild(window, L"Button", index);
        if (!button) return Fail("no button \"" + framework::WideToUtf8(label) + "\"");
        if (!person::ChildVisible(button) || withoutAmpersands(person::ControlText(button)) != label) continue;
        RECT client;
        GetClientRect(button, &client);
        person::Click(button, {client.right / 2, client.bottom / 2});
        return 0;
    }
}

int WaitChild(HWND window, const std::wstring& className, bool shown, std::chrono::milliseconds limit) {
    const bool reached = person::WaitFor(limit, [&] {
        return person::ChildVisible(person::FindChild(window, className.c_str())) == shown;
    });
    return reached ? 0 : Fail("the " + framework::WideToUtf8(className) + " did not change");
}

int WaitBlank(HWND window, RECT area, std::chrono::milliseconds limit) {
    const bool blank = person::WaitFor(limit, [&] {
        const person::Picture picture = person::CaptureClient(window);
        const uint32_t ground = picture.At(area.left, area.top);
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                if (picture.At(x, y) != ground) return false;
            }
        }
        return true;
    });
    return blank ? 0 : Fail("something stayed drawn there");
}

int Shortcut(const std::wstring& linkFile) {
    const auto shortcut = person::ReadShortcut(linkFile);
    if (!shortcut) return Fail("cannot read " + framework::WideToUtf8(linkFile));
    PrintLine(L"  target:      " + shortcut->target);
    PrintLine(L"  working dir: " + shortcut->workingDirectory);
    PrintLine(L"  description: " + shortcut->description);
    if (!shortcut->iconFile.empty()) {
        PrintLine(L"  icon:        " + shortcut->iconFile + L"," + std::to_wstring(shortcut->iconIndex));
    }
    return 0;
}

int Run(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"answer" && argc == 4) return Answer(Seconds(argv[2]), argv[3]);
    if (command == L"shortcut" && argc == 3) return Shortcut(argv[2]);
    if (argc < 3) return 2;
    const std::wstring caption = argv[2];
    if (command == L"wait-window" && argc == 4) return WaitWindow(caption, Seconds(argv[3]));
    if (command == L"wait-gone" && argc == 4) {
        return person::WaitFor(Seconds(argv[3]), [&] { return FindByCaption(caption) == nullptr; })
                   ? 0
                   : Fail("the window stayed");
    }
    HWND window = FindByCaption(caption);
    if (!window) return Fail("no window \"" + framework::WideToUtf8(caption) + "\"");
    if (command == L"title" && argc == 3) return Title(window);
    if (command == L"close-window" && argc == 3) return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    if (command == L"click" && argc == 5) {
        person::Click(window, {_wtoi(argv[3]), _wtoi(argv[4])});
        return 0;
    }
    if (command == L"type" && argc == 4) {
        HWND edit = person::FindChild(window, L"Edit");
        if (!edit) return Fail("the window has no edit box");
        person::TypeInto(edit, argv[3]);
        return 0;
    }
    if (command == L"press" && argc == 4) return Press(window, argv[3]);
    if (command == L"text" && argc == 4) {
        HWND child = person::FindChild(window, argv[3]);
        if (!child) return Fail("the window has no such child");
        PrintLine(person::ControlText(child));
        return 0;
    }
    if (command == L"wait-child" && argc == 6) {
        return WaitChild(window, argv[3], argv[4] == std::wstring(L"shown"), Seconds(argv[5]));
    }
    if (command == L"wait-blank" && argc == 8) {
        return WaitBlank(window, {_wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]), _wtoi(argv[6])}, Seconds(argv[7]));
    }
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int code = Run(argc, argv);
    if (code == 2) std::fputs("usage: see the head of tests/driver/PersonCli.cpp\n", stderr);
    return code;
}
