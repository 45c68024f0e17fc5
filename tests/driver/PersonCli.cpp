// person <command> ...: a person's actions on a running program's windows,
// for scripts (the demo) that drive the installer from outside.
//
//   person wait-window <caption> <seconds>   waits for the window; prints "left top width height"
//   person title <caption>                   prints where the title band holds drawn text
//   person close-window <caption>            asks the window to close
#include "framework/CodePage.h"
#include "tests/driver/Person.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Rows of the installer's title label.
constexpr int kTitleTop = 232;
constexpr int kTitleBottom = 262;

HWND FindByCaption(const std::wstring& caption) { return FindWindowW(nullptr, caption.c_str()); }

int WaitWindow(const std::wstring& caption, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (HWND window = FindByCaption(caption); window && IsWindowVisible(window)) {
            RECT rect;
            GetWindowRect(window, &rect);
            std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
            return 0;
        }
        Sleep(50);
    }
    std::fprintf(stderr, "person: no window \"%s\" within %d s\n", framework::WideToUtf8(caption).c_str(), seconds);
    return 1;
}

int Title(const std::wstring& caption) {
    HWND window = FindByCaption(caption);
    if (!window) return 1;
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"wait-window" && argc == 4) return WaitWindow(argv[2], _wtoi(argv[3]));
    if (command == L"title" && argc == 3) return Title(argv[2]);
    if (command == L"close-window" && argc == 3) {
        HWND window = FindByCaption(argv[2]);
        return window && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    std::fputs("usage: person wait-window <caption> <seconds> | title <caption> | close-window <caption>\n", stderr);
    return 2;
}
