/*
 * Tells whether a loaded comctl32 is version 6, first from its DllGetVersion and, when that is
 * absent, fails or says otherwise, from the side-by-side assembly folder in its file path.
 */
#include "tests/support/CommonControls.h"

#include "framework/FileSystem.h"

#include <shlwapi.h>

#include <algorithm>
#include <cwctype>

namespace testing_support {

bool IsCommonControls6(HMODULE comctl32) {
    const auto getVersion =
        reinterpret_cast<DLLGETVERSIONPROC>(reinterpret_cast<void (*)()>(GetProcAddress(comctl32, "DllGetVersion")));
    DLLVERSIONINFO version{};
    version.cbSize = sizeof(version);
    if (getVersion && SUCCEEDED(getVersion(&version)) && version.dwMajorVersion == 6) return true;
    std::wstring path = framework::ModuleFileName(comctl32);
    // Lowered so the folder match ignores case.
    std::transform(path.begin(), path.end(), path.begin(), [](wchar_t c) { return std::towlower(c); });
    return path.find(L"\\winsxs\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6.") != std::wstring::npos;
}

}  // namespace testing_support
