/*
 * Turns the install step's recorded lists into the bytes of uninstall.log.
 */
#include "installer/UninstallLog.h"

#include "framework/CodePage.h"

namespace installer {

std::string UninstallLogText(const UninstallLists& lists, const std::wstring& installFolder) {
    std::vector<std::wstring> lines = lists.UninstallFiles;
    lines.push_back(installFolder + L"\\uninstall.log");
    lines.push_back(L"[dir]");
    lines.insert(lines.end(), lists.UninstallDirs.begin(), lists.UninstallDirs.end());
    std::string text;
    for (const std::wstring& line : lines) text += framework::WideToCp936(line) + "\r\n";
    return text;
}

}  // namespace installer
