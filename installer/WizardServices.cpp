/*
 * Carries out the wizard's requests for a real run by handing each one on: message boxes to the
 * framework application, folder browsing to the framework's shell dialog, the network test to a
 * WinInet probe over the two built-in test sites, and program starts to the shell.
 */
#include "installer/WizardServices.h"

#include "framework/Application.h"
#include "framework/ShellDialogs.h"
#include "installer/NetworkTest.h"
#include "installer/ServerSettings.h"

#include <shellapi.h>

namespace installer {

int SystemWizardServices::ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT flags) {
    return framework::Application().ShowMessageBox(text, caption, flags);
}

std::optional<std::wstring> SystemWizardServices::BrowseForFolder(HWND owner, const std::wstring& caption) {
    return framework::BrowseForFolder(owner, caption);
}

bool SystemWizardServices::IsInternetConnected() {
    WinInetConnectionProbe probe;
    return installer::IsInternetConnected(probe, kNetworkTestSite1, kNetworkTestSite2);
}

bool SystemWizardServices::OpenProgram(const std::wstring& program, const std::wstring& folder) {
    // ShellExecute's result is an error code only when it is 32 or less.
    constexpr INT_PTR kLastErrorResult = 32;
    // ShellExecuteW returns an HINSTANCE only for compatibility; cast to an integer, it is the
    // status that is compared below.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", program.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL));
    return result > kLastErrorResult;
}

}  // namespace installer
