#pragma once

#include "tests/e2e/InstallerFixture.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

// Whole installations walked as a person walks them, for the tests that
// install: the configuration of a demo edition, the walk from the first page
// to the download and the wait for the finished page.
namespace e2e {

inline constexpr POINT kPrepare{560, 362};
inline constexpr POINT kInstall{552, 360};
inline constexpr POINT kCancel{552, 360};   // "取 消" on the cancel button, moved over the main one
inline constexpr POINT kTryItNow{560, 362};  // "立即体验" on the main button
inline constexpr POINT kMinimise{583, 12};
inline constexpr auto kInstallLimit = 120s;

// The configuration of an edition: the demo's values with its own name and
// code.
std::map<std::string, std::string> Edition(const std::string& appName, const std::string& appEName);
// name=value lines for the packer.
std::string ValueLines(const std::map<std::string, std::string>& values);
// The CR LF lines of a text; a last line without CR LF fails the test.
std::vector<std::string> Lines(const std::string& text);
// The demo server's access log ('"<request line>" <Range> <status>' per
// request), as the server has written it so far.
std::string AccessLog();

class InstallationTest : public InstallerTest {
protected:
    void TearDown() override;

    // Starts the packed installer and walks it to the download: prepare,
    // the install folder typed in, install.
    void StartInstalling(const std::wstring& installer, const std::wstring& installFolder);
    // Waits for the finished page: the progress bar goes when the install
    // step has ended.
    bool WaitForFinishedPage();
    // Clicks cancel and shows that nothing came of it.
    void ExpectCancelIsGone();

    // The shortcuts an installation of `appName` makes; they are removed
    // at the end.
    struct Shortcuts {
        std::wstring desktop;
        std::wstring menuFolder;
        std::wstring menu;
        std::wstring uninstaller;
    };
    Shortcuts ShortcutsOf(const std::wstring& appName);

    HWND window_ = nullptr;
    HWND edit_ = nullptr;
    HWND bar_ = nullptr;

private:
    std::vector<std::wstring> madeLinks_;
    std::vector<std::wstring> madeFolders_;
};

}  // namespace e2e
