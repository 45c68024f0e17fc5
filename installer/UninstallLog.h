#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

// The product's own files, relative to the install folder, as uninstall.log
// lists them (the files unpacked from the archives are not listed one by
// one).
inline constexpr std::array<std::wstring_view, 10> kProductFiles = {
    L"\\CopyFIle.exe", L"\\DiskID32.dll", L"\\ExamTime.ini", L"\\Flash.exe",    L"\\help.chm",
    L"\\Lorvantes.rvl", L"\\Lorvantes.exe", L"\\VoiceTip.mp3", L"\\uninstall.exe", L"\\MIDAS.DLL"};

// The folders below the install folder that uninstall.log lists.
inline constexpr std::array<std::wstring_view, 4> kProductFolders = {L"\\data\\", L"\\Images\\", L"\\Menu\\",
                                                                     L"\\TestFlash\\"};

// What the install step records for the uninstaller: the "[file]" and
// "[dir]" sections of uninstall.log, filled as the step goes.
struct UninstallLists {
    std::vector<std::wstring> UninstallFiles{L"[file]"};
    std::vector<std::wstring> UninstallDirs;
};

// uninstall.log's content: the file lines, the log itself, "[dir]", the
// folder lines; 8-bit text in code page 936, every line ended by CR LF.
std::string UninstallLogText(const UninstallLists& lists, const std::wstring& installFolder);

}  // namespace installer
