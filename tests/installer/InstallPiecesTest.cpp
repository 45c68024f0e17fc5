// The install step's pieces that stand on their own: uninstall.log's text,
// deleting a folder tree, and shortcuts read back through the shell. (Wine
// keeps no temporary or compressed attribute on files, so the files that
// DeleteFolder leaves cannot be made here.)
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "installer/DeleteFolder.h"
#include "installer/ShellLinks.h"
#include "installer/UninstallLog.h"
#include "tests/driver/Person.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <string>

namespace installer {
namespace {

std::wstring ScratchFolder(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
}

void Touch(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    framework::File::Create(path).Write("x", 1);
    SetFileAttributesW(path.c_str(), attributes);
}

TEST(UninstallLogTest, ListsFilesThenTheLogThenFoldersInCodePage936WithCrLf) {
    UninstallLists lists;
    const std::wstring folder = L"D:\\Apps\\保过";
    lists.UninstallDirs.push_back(folder + L"\\");
    for (std::wstring_view file : kProductFiles) lists.UninstallFiles.push_back(folder + std::wstring(file));
    lists.UninstallFiles.push_back(L"C:\\Desktop\\Aldenfor.lnk");

    const std::string text = UninstallLogText(lists, folder);
    const std::string folder936 = framework::WideToCp936(folder);
    const std::string expected = "[file]\r\n" + folder936 + "\\CopyFIle.exe\r\n" + folder936 + "\\DiskID32.dll\r\n" +
                                 folder936 + "\\ExamTime.ini\r\n" + folder936 + "\\Flash.exe\r\n" + folder936 +
                                 "\\help.chm\r\n" + folder936 + "\\Lorvantes.rvl\r\n" + folder936 +
                                 "\\Lorvantes.exe\r\n" + folder936 + "\\VoiceTip.mp3\r\n" + folder936 +
                                 "\\uninstall.exe\r\n" + folder936 + "\\MIDAS.DLL\r\n" +
                                 "C:\\Desktop\\Aldenfor.lnk\r\n" + folder936 + "\\uninstall.log\r\n[dir]\r\n" +
                                 folder936 + "\\\r\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(folder936, "D:\\Apps\\\xB1\xA3\xB9\xFD");
}

TEST(DeleteFolderTest, RemovesTheTreeWithHiddenAndReadOnlyFiles) {
    const std::wstring root = ScratchFolder(L"aldenfor-delete-");
    ASSERT_TRUE(framework::ForceDirectories(root + L"\\a\\b"));
    Touch(root + L"\\plain.txt");
    Touch(root + L"\\a\\hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    Touch(root + L"\\a\\b\\system.txt", FILE_ATTRIBUTE_SYSTEM);
    DeleteFolder(root + L"\\");
    EXPECT_FALSE(framework::DirectoryExists(root));
}

struct Apartment {
    Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Apartment() { CoUninitialize(); }
};

TEST(ShellLinkTest, SavedLinkReadsBackThroughTheShell) {
    const Apartment apartment;
    // Wine's links keep their target in the system code page, so the
    // target's folder is one that every code page can write.
    const std::wstring folder = ScratchFolder(L"aldenfor-link-");
    ASSERT_TRUE(framework::ForceDirectories(folder + L"\\product"));
    const std::wstring target = folder + L"\\product\\Lorvantes.exe";
    Touch(target);
    Touch(folder + L"\\product\\exe.ico");

    for (bool withIcon : {false, true}) {
        SCOPED_TRACE(withIcon ? "with icon" : "without icon");
        ShellLink link{target, folder + L"\\product\\", L"Heskar软件荣誉出品", std::nullopt};
        if (withIcon) link.IconFile = folder + L"\\product\\exe.ico";
        const std::wstring linkFile = folder + L"\\Aldenfor 保过版.lnk";
        SaveShellLink(link, linkFile);

        const auto shortcut = person::ReadShortcut(linkFile);
        ASSERT_TRUE(shortcut.has_value());
        EXPECT_EQ(shortcut->target, target);
        EXPECT_EQ(shortcut->workingDirectory, folder + L"\\product\\");
        EXPECT_EQ(shortcut->description, L"Heskar软件荣誉出品");
        EXPECT_EQ(shortcut->iconFile, withIcon ? folder + L"\\product\\exe.ico" : L"");
        EXPECT_EQ(shortcut->iconIndex, 0);
        DeleteFileW(linkFile.c_str());
    }
    DeleteFolder(folder);
}

TEST(ShellLinkTest, AbsentShellFolderReadsAsEmpty) {
    EXPECT_EQ(ShellFolder(L"No Such Folder"), L"");
    EXPECT_FALSE(ShellFolder(L"Desktop").empty());
}

}  // namespace
}  // namespace installer
