// The demo uninstaller (uninstall.exe): the package set needs one to copy
// and to give a shortcut; it only says what it is.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    MessageBoxW(nullptr, L"这是演示安装包中的卸载程序，它不删除任何文件。", L"卸载", MB_OK | MB_ICONINFORMATION);
    return 0;
}
