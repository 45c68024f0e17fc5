// The demo product (Lorvantes.exe, and Darmo.exe for the sprint editions):
// shows that it runs and which edition its database holds, read through the
// page codec with the product's password. Its caption is its own file name.
#include "demo/AppInfoRow.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <windows.h>

#include <exception>
#include <string>

namespace {

std::wstring EditionText(const std::wstring& databaseFile) {
    std::wstring name;
    std::wstring code;
    std::wstring isGP;
    for (const auto& [column, value] : demo::ReadAppInfoRow(databaseFile)) {
        if (column == "AppName") name = demo::DecipheredValue(value);
        if (column == "AppEName") code = demo::DecipheredValue(value);
        if (column == "IsGP") isGP = framework::Utf8ToWide(value);
    }
    return L"版本：" + name + L"\n代码：" + code + L"\nIsGP：" + isGP;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring self = framework::ModuleFileName();
    const std::wstring folder = framework::ExtractFilePath(self);
    std::wstring caption = self.substr(folder.size());
    caption = caption.substr(0, caption.rfind(L'.'));
    std::wstring text = L"Aldenfor 演示产品已启动。\n\n";
    try {
        text += EditionText(folder + L"data\\Maindb.db") + L"\n\n（读自 data\\Maindb.db）";
    } catch (const std::exception& error) {
        text += L"读不出数据库：" + framework::Utf8ToWide(error.what());
    }
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
    return 0;
}
