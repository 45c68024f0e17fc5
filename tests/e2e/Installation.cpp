/*
 * Helpers and a fixture for tests that run a whole installation. Edition and ValueLines build the
 * name=value text that InstallerTest::Pack feeds to the packer, and Lines and AccessLog read
 * results back. InstallationTest drives the installer's window. StartInstalling must run first,
 * since it fills window_, edit_ and bar_, which WaitForFinishedPage and ExpectCancelIsGone read.
 * ShortcutsOf records every path it computes so that TearDown can remove what the installation
 * made before the base TearDown kills the installers and deletes the test folder.
 */
#include "tests/e2e/Installation.h"

#include "framework/CodePage.h"
#include "installer/ShellLinks.h"

#include <cstdlib>

namespace e2e {

// Only AppName and AppEName come from the arguments; every other key is fixed, so two editions
// differ only in name and code.
std::map<std::string, std::string> Edition(const std::string& appName, const std::string& appEName) {
    return {{"AppInfoID", "7"},         {"AppName", appName},
            {"AppEName", appEName},     {"AppVersion", "2014.1.0"},
            {"DbVersion", "12"},        {"AgentVersion", "3"},
            {"RegUrl", "http://127.0.0.1/reg"},
            {"RegInfoUrl", "http://127.0.0.1/reginfo"},
            {"UserInfoUrl", "http://127.0.0.1/user"},
            {"ErrinfoUrl", "http://127.0.0.1/err"},
            {"VelmoDllUrl", "http://127.0.0.1/velmo"},
            {"Author", "Heskar"},       {"QQ", "10000"},
            {"Email", "support@heskar.example"},
            {"Tel", "400-000-0000"},    {"HomePage", "http://www.heskar.example"},
            {"BBS", "http://bbs.heskar.example"},
            {"Price", "198"},           {"Bank", "工商银行"},
            {"IsGP", "1"},              {"SNRegUrl", "http://127.0.0.1/sn"},
            {"ShowMcTest", "1"}};
}

std::string ValueLines(const std::map<std::string, std::string>& values) {
    std::string lines;
    // std::map iterates in key order, so the lines come out sorted by name and end in LF alone:
    // {{"B","2"},{"A","1"}} gives "A=1\nB=2\n".
    for (const auto& [name, value] : values) lines += name + "=" + value + "\n";
    return lines;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Each CR LF found closes a line, and start skips its two bytes. "a\r\nb\r\n" gives {"a","b"}
    // with start ending at 6, the size. "a\r\nb" gives {"a"}, start stops at 3 of 4 and the check
    // fails. Empty text gives no lines and passes.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the last line has no CR LF";
    return lines;
}

std::string AccessLog() {
    // With the variable unset the log reads as empty rather than failing here.
    const char* path = std::getenv("ALDENFOR_E2E_ACCESS_LOG");
    return path ? ReadWholeFile(framework::Utf8ToWide(path)) : std::string();
}

void InstallationTest::TearDown() {
    // Links go before folders because RemoveDirectoryW removes only empty folders. Results are
    // ignored, so paths the installation never made cost nothing.
    for (const std::wstring& link : madeLinks_) DeleteFileW(link.c_str());
    for (const std::wstring& folder : madeFolders_) RemoveDirectoryW(folder.c_str());
    InstallerTest::TearDown();
}

void InstallationTest::StartInstalling(const std::wstring& installer, const std::wstring& installFolder) {
    // A failed ASSERT here returns only from this method, not from the calling test.
    window_ = StartAndWaitForWindow(installer);
    ASSERT_NE(window_, nullptr);
    edit_ = person::FindChild(window_, L"Edit");
    bar_ = person::FindChild(window_, L"msctls_progress32");
    ASSERT_NE(bar_, nullptr);
    person::Click(window_, kPrepare);
    ASSERT_TRUE(person::WaitFor(15s, [&] { return person::ChildVisible(edit_); }));
    person::TypeInto(edit_, installFolder);
    person::Click(window_, kInstall);
    // A visible progress bar is the sign that the download page has been reached.
    ASSERT_TRUE(person::WaitFor(10s, [&] { return person::ChildVisible(bar_); })) << "no download page";
}

bool InstallationTest::WaitForFinishedPage() {
    return person::WaitFor(kInstallLimit, [&] {
        // The wait also ends as soon as a message box shows, so an error does not use up all of
        // kInstallLimit. The final check makes that case return false.
        return !person::ChildVisible(bar_) || person::WaitForMessageBox(Installer().Id(), 0ms).has_value();
    }) && !person::ChildVisible(bar_);
}

// The window takes clicks in order, so once a click on minimise behind
// cancel has been taken (which a question box would have kept from the
// window), cancel has been handled, and no question is there.
void InstallationTest::ExpectCancelIsGone() {
    person::Click(window_, kCancel);
    person::Click(window_, kMinimise);
    ASSERT_TRUE(person::WaitFor(10s, [&] {
        return IsIconic(window_) || person::WaitForMessageBox(Installer().Id(), 0ms).has_value();
    })) << "the window took no click";
    EXPECT_FALSE(person::WaitForMessageBox(Installer().Id(), 0ms).has_value()) << "cancel asked its question";
    EXPECT_TRUE(IsIconic(window_));
    // The installer still running shows that cancel did not end it either.
    EXPECT_TRUE(Installer().Running());
}

InstallationTest::Shortcuts InstallationTest::ShortcutsOf(const std::wstring& appName) {
    Shortcuts made;
    made.desktop = installer::ShellFolder(L"Desktop") + L"\\" + appName + L".lnk";
    made.menuFolder = installer::ShellFolder(L"Start Menu") + L"\\" + appName;
    made.menu = made.menuFolder + L"\\" + appName + L".lnk";
    // The uninstaller's link is the app name with a prefix, in the same Start Menu folder as the
    // menu link.
    made.uninstaller = made.menuFolder + L"\\卸载 " + appName + L".lnk";
    // Paths are recorded before anything exists, so TearDown removes whatever the installation
    // made of them.
    madeLinks_.insert(madeLinks_.end(), {made.desktop, made.menu, made.uninstaller});
    madeFolders_.push_back(made.menuFolder);
    return made;
}

}  // namespace e2e
