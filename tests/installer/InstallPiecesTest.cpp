// The install step's pieces that stand on their own: uninstall.log's text,
// taking away what a failed install made, and shortcuts read back through
// the shell.
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "installer/CreatedItems.h"
#include "installer/ShellLinks.h"
#include "installer/UninstallLog.h"
#include "tests/driver/Person.h"
#include "tests/support/ComApartment.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace installer {
namespace {

using namespace std::chrono_literals;

std::wstring ScratchFolder(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
}

void Touch(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    framework::File::Create(path).Write("x", 1);
    SetFileAttributesW(path.c_str(), attributes);
}

bool IsLink(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Wine's own: the Unix path of a Windows path, in the process heap.
extern "C" char* CDECL wine_get_unix_file_name(const WCHAR* path);

// The Unix path of a Windows path, quoted; nothing outside Wine.
std::optional<std::wstring> QuotedUnixPath(const std::wstring& path) {
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (!found) return std::nullopt;
    const auto toUnix =
        reinterpret_cast<decltype(&wine_get_unix_file_name)>(reinterpret_cast<void (*)()>(found));
    char* const unixPath = toUnix(path.c_str());
    if (!unixPath) return std::nullopt;
    const std::wstring quoted = L"\"" + framework::Utf8ToWide(unixPath) + L"\"";
    HeapFree(GetProcessHeap(), 0, unixPath);
    return quoted;
}

// Runs a program of Wine's Unix side, which Wine starts as it starts any
// program but hands back no handle to wait on: waits for `done` instead.
bool RunOnUnixSide(std::wstring command, const std::function<bool()>& done) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return person::WaitFor(10s, done);
}

// Makes `link` a symbolic link to the folder `target`. Wine's
// CreateSymbolicLinkW reports success and makes nothing; there the link is
// made on the Unix side, where Wine shows it as a link (a reparse point).
bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) && IsLink(link)) {
        return true;
    }
    const std::optional<std::wstring> unixTarget = QuotedUnixPath(target);
    const std::optional<std::wstring> unixLink = QuotedUnixPath(link);
    return unixTarget && unixLink &&
           RunOnUnixSide(L"/bin/ln -sfn -- " + *unixTarget + L" " + *unixLink, [&] { return IsLink(link); });
}

// Removes the link alone; Wine removes a Unix link to a folder only on the
// Unix side.
void RemoveFolderLink(const std::wstring& link) {
    const auto gone = [&] { return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; };
    if (RemoveDirectoryW(link.c_str()) || gone()) return;
    if (const std::optional<std::wstring> unixLink = QuotedUnixPath(link)) {
        RunOnUnixSide(L"/bin/rm -f -- " + *unixLink, gone);
    }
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

TEST(CreatedItemsTest, TakesAwayOnlyWhatWasMadeAndLeavesTheUsersItems) {
    const std::wstring root = ScratchFolder(L"aldenfor-created-");
    // The user's: the chosen folder, a file in it, and a folder the
    // installation also writes into, with a file of its own.
    ASSERT_TRUE(framework::ForceDirectories(root + L"\\Games\\data"));
    Touch(root + L"\\Games\\save.dat");
    Touch(root + L"\\Games\\data\\mine.txt");

    CreatedItems created;
    ASSERT_TRUE(created.CreateFolders(root + L"\\Games\\data"));
    ASSERT_TRUE(created.CreateFolders(root + L"\\Games\\Menu\\deep"));
    for (const wchar_t* file : {L"\\Games\\data\\Maindb.db", L"\\Games\\Images\\a\\title.txt",
                                L"\\Games\\readonly.txt"}) {
        created.WillWriteFile(root + file);
        framework::ForceDirectories(root + std::wstring(file).substr(0, std::wstring(file).rfind(L'\\')));
        Touch(root + file);
    }
    SetFileAttributesW((root + L"\\Games\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    // An existing file the installation overwrites is not its own.
    created.WillWriteFile(root + L"\\Games\\save.dat");
    // Something the user put into a folder the installation made keeps it.
    Touch(root + L"\\Games\\Menu\\note.txt");

    created.RemoveAll();
    const struct {
        const wchar_t* path;
        bool stays;
    } cases[] = {
        {L"\\Games", true},
        {L"\\Games\\save.dat", true},
        {L"\\Games\\data", true},
        {L"\\Games\\data\\mine.txt", true},
        {L"\\Games\\Menu", true},
        {L"\\Games\\Menu\\note.txt", true},
        {L"\\Games\\Menu\\deep", false},
        {L"\\Games\\data\\Maindb.db", false},
        {L"\\Games\\Images", false},
        {L"\\Games\\readonly.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(framework::WideToUtf8(c.path));
        EXPECT_EQ(GetFileAttributesW((root + c.path).c_str()) != INVALID_FILE_ATTRIBUTES, c.stays);
    }
    testing_support::DeleteTree(root);
}

TEST(CreatedItemsTest, AFolderItMadeThatBecameALinkIsNotFollowed) {
    const std::wstring root = ScratchFolder(L"aldenfor-link-");
    ASSERT_TRUE(framework::ForceDirectories(root + L"\\elsewhere"));
    Touch(root + L"\\elsewhere\\Maindb.db");
    CreatedItems created;
    ASSERT_TRUE(created.CreateFolders(root + L"\\product\\data"));
    created.WillWriteFile(root + L"\\product\\data\\Maindb.db");
    Touch(root + L"\\product\\data\\Maindb.db");
    // The folder the installation made is swapped for a link to another
    // that holds a file of the same name.
    ASSERT_TRUE(MoveFileW((root + L"\\product\\data").c_str(), (root + L"\\product\\old").c_str()));
    ASSERT_TRUE(MakeFolderLink(root + L"\\product\\data", root + L"\\elsewhere"));
    ASSERT_TRUE(framework::FileExists(root + L"\\product\\data\\Maindb.db")) << "the link leads nowhere";
    created.RemoveAll();
    EXPECT_TRUE(framework::FileExists(root + L"\\elsewhere\\Maindb.db"));
    RemoveFolderLink(root + L"\\product\\data");
    testing_support::DeleteTree(root);
}

TEST(ShellLinkTest, SavedLinkReadsBackThroughTheShell) {
    const testing_support::ComApartment apartment;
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
    testing_support::DeleteTree(folder);
}

TEST(ShellLinkTest, AbsentShellFolderReadsAsEmpty) {
    EXPECT_EQ(ShellFolder(L"No Such Folder"), L"");
    EXPECT_FALSE(ShellFolder(L"Desktop").empty());
}

}  // namespace
}  // namespace installer
