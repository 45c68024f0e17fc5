// Whole installations against the demo package server, walked as a person
// walks them: the installed folder, the product database, the shortcuts and
// uninstall.log are then looked at as the user's machine holds them.
#include "crashreport/core/ECoreOptions.h"
#include "demo/AppInfoRow.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/UniqueHandle.h"
#include "installer/ShellLinks.h"
#include "installer/uEncrypt.h"
#include "tests/e2e/Installation.h"
#include "tests/support/BuildFiles.h"
#include "tests/support/Editions.h"
#include "tools/appinfo-pack/AppInfoEncoder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace e2e;

// The configuration columns looked up in the product database, in the row read from Maindb.db.
// Each name must also be a key of the edition's values, since the check reads it with at(), which
// throws for an absent key.
const char* const kColumns[] = {"AppName", "AppEName", "AppVersion", "DbVersion", "AgentVersion", "RegUrl",
                                "RegInfoUrl", "UserInfoUrl", "ErrinfoUrl", "VelmoDllUrl", "Author", "QQ", "Email",
                                "Tel", "HomePage", "BBS", "Price", "Bank", "IsGP", "SNRegUrl", "ShowMcTest"};

using InstallTest = InstallationTest;

// One fixture runs every edition in turn: each goes into its own folder under folder_, but all
// share folder_'s temp folder. The check at the temp step expects that folder gone before the next
// edition starts.
TEST_F(InstallTest, WholeInstallationOfEachEdition) {
    for (const testing_support::TestEdition& edition : testing_support::kEditions) {
        SCOPED_TRACE(edition.appEName);
        // The edition's configuration values: packed into the installer below, and later the
        // expected contents of the database row.
        const auto values = Edition(edition.appName, edition.appEName);
        const std::wstring appName = framework::Utf8ToWide(edition.appName);
        // Wine's shortcuts keep their target in the system code page, so the
        // folder's name is Chinese only where that code page can carry it.
        const std::wstring folder =
            folder_ + (GetACP() == 936 ? L"\\安装\\" : L"\\install\\") + framework::Utf8ToWide(edition.appEName);
        const std::wstring temp = folder_ + L"\\temp";
        // Pack builds an installer carrying these values; StartInstalling runs it and walks it to
        // the given target folder.
        StartInstalling(Pack(ValueLines(values)), folder);
        ASSERT_TRUE(WaitForFinishedPage()) << "the installation did not finish";

        // The four shortcut paths for this product name: the desktop link, the start-menu folder,
        // the program link inside it and the uninstaller link inside it. All of them are compared
        // with the shortcuts and with uninstall.log below.
        const auto [desktopLink, menuFolder, menuLink, uninstallLink] = ShortcutsOf(appName);

        // The unpacked product with its folders, and the copied files.
        for (const wchar_t* file : {L"\\CopyFIle.exe", L"\\MIDAS.DLL", L"\\Images\\title.txt", L"\\Menu\\Menu.ini",
                                    L"\\TestFlash\\Test01.swf", L"\\TestFlash\\Test02.swf", L"\\data\\Maindb.db",
                                    L"\\uninstall.exe", L"\\uninstall.log"}) {
            EXPECT_TRUE(framework::FileExists(folder + file)) << framework::WideToUtf8(file);
        }
        EXPECT_TRUE(framework::FileExists(folder + L"\\" + edition.program));
        // exe.ico is present exactly when the edition has an icon. The shortcut icon check below
        // relies on the same flag.
        EXPECT_EQ(framework::FileExists(folder + L"\\exe.ico"), edition.icon);
        // The temp folder goes right after the finished page shows.
        EXPECT_TRUE(person::WaitFor(5s, [&] { return !framework::DirectoryExists(temp); })) << "the temp folder stayed";

        // The product database holds the configuration as stored, IsGP
        // deciphered.
        std::map<std::string, std::string> row;
        // Copied into a map so that a column the reader did not return can be told apart from one
        // with a wrong value.
        for (auto& [column, value] : demo::ReadAppInfoRow(folder + L"\\data\\Maindb.db")) row[column] = value;
        for (const char* column : kColumns) {
            SCOPED_TRACE(column);
            // Every column but IsGP is expected in the stored form: the value turned from UTF-8
            // into code page 936, then encrypted with the installer's configuration key. IsGP is
            // expected to read back as the plain value.
            const std::string stored = tools::Encrypt(framework::Utf8ToCp936(values.at(column)),
                                                      installer::kConfigurationKey);
            // An absent column shows as "<missing>" in the failure, instead of at() throwing.
            EXPECT_EQ(row.count(column) ? row.at(column) : "<missing>",
                      std::string(column) == "IsGP" ? values.at(column) : stored);
        }

        // Shortcuts to the edition's program, and to the uninstaller.
        for (const std::wstring& link : {desktopLink, menuLink}) {
            const auto shortcut = person::ReadShortcut(link);
            ASSERT_TRUE(shortcut.has_value()) << framework::WideToUtf8(link);
            // Both the desktop link and the menu link point at the edition's program. Their
            // working folder is the install folder with a trailing backslash.
            EXPECT_EQ(shortcut->target, folder + L"\\" + edition.program);
            EXPECT_EQ(shortcut->workingDirectory, folder + L"\\");
            EXPECT_EQ(shortcut->description, L"Heskar软件荣誉出品");
            EXPECT_EQ(shortcut->iconFile, edition.icon ? folder + L"\\exe.ico" : L"");
        }
        const auto uninstaller = person::ReadShortcut(uninstallLink);
        ASSERT_TRUE(uninstaller.has_value());
        // The uninstaller link names no icon file, unlike the program links of an edition with an
        // icon.
        EXPECT_EQ(uninstaller->target, folder + L"\\uninstall.exe");
        EXPECT_EQ(uninstaller->iconFile, L"");

        // uninstall.log, line for line.
        std::vector<std::wstring> expected = {L"[file]"};
        // The [file] section lists the product files in the order the installer records them.
        // After them come the shortcuts and uninstall.log itself; then [dir] lists each folder
        // with a trailing backslash, the start-menu folder last.
        for (const wchar_t* file : {L"\\CopyFIle.exe", L"\\DiskID32.dll", L"\\ExamTime.ini", L"\\Flash.exe",
                                    L"\\help.chm", L"\\Lorvantes.rvl", L"\\Lorvantes.exe", L"\\VoiceTip.mp3",
                                    L"\\uninstall.exe", L"\\MIDAS.DLL"}) {
            expected.push_back(folder + file);
        }
        expected.insert(expected.end(), {desktopLink, menuLink, uninstallLink, folder + L"\\uninstall.log", L"[dir]",
                                         folder + L"\\", folder + L"\\data\\", folder + L"\\Images\\",
                                         folder + L"\\Menu\\", folder + L"\\TestFlash\\", menuFolder});
        std::vector<std::string> expectedLines;
        // uninstall.log is compared as code page 936 bytes, so each expected wide line is
        // converted before the comparison.
        for (const std::wstring& line : expected) expectedLines.push_back(framework::WideToCp936(line));
        EXPECT_EQ(Lines(ReadWholeFile(folder + L"\\uninstall.log")), expectedLines);

        // "立即体验" starts the product, which finds its edition in the
        // database, and the installer closes.
        person::Click(window_, kTryItNow);
        // It ends without a word: no message box or crash dialog (a leak
        // found at its end would show one), and no leak report in its
        // output.
        std::optional<person::MessageBoxSeen> box;
        // Polls with a zero wait for a message box on each round. It stops as soon as a box shows
        // or the installer process has gone, whichever comes first.
        person::WaitFor(10s, [&] {
            box = person::WaitForMessageBox(Installer().Id(), 0ms);
            return box.has_value() || !Installer().Running();
        });
        EXPECT_FALSE(box.has_value()) << framework::WideToUtf8(L"[" + box->caption + L"] " + box->text);
        // After the try-it button the installer must end by itself within 10 s, with exit code 0.
        EXPECT_EQ(Installer().WaitForExit(10s), std::optional<DWORD>(0));
        // Any text the installer wrote to its output fails here; a leak report would be such text.
        EXPECT_EQ(InstallerOutput(), "");
        // The crash reporter watched the whole run and had nothing to log.
        const crashreport::TRavelinModuleOptions reporter(framework::WideToCp936(folder_ + L"\\setup.exe"));
        EXPECT_FALSE(framework::FileExists(framework::Cp936ToWide(reporter.GetLogFileName())))
            << reporter.GetLogFileName();
        // The product's dialog caption is its program name without the four-character extension.
        // For example, "Lorvantes.exe" gives "Lorvantes".
        const std::wstring programCaption = std::wstring(edition.program).substr(0, wcslen(edition.program) - 4);
        // #32770 is the standard dialog window class. The product gets 20 s to show its dialog.
        HWND product = person::WaitFor(20s, [&] { return FindWindowW(L"#32770", programCaption.c_str()); });
        ASSERT_NE(product, nullptr) << "the product did not start";
        wchar_t text[1024] = {};
        // Reads the text of control id 0xFFFF, the static text control of a message-box-style
        // dialog. It must name both the Chinese and the English product name from the database.
        GetDlgItemTextW(product, 0xFFFF, text, 1024);
        EXPECT_NE(std::wstring(text).find(appName), std::wstring::npos) << framework::WideToUtf8(text);
        EXPECT_NE(std::wstring(text).find(framework::Utf8ToWide(edition.appEName)), std::wstring::npos);
        // Closing the product ends this edition's run before the next edition installs.
        person::PressButton(product, IDOK);
    }
}

// The SLOW edition downloads slowly enough for Cancel to land mid-download.
TEST_F(InstallTest, CancelDuringTheDownloadAsksAndNoCarriesOn) {
    const std::wstring folder = folder_ + L"\\product";
    StartInstalling(Pack(ValueLines(Edition("Aldenfor 2014 保过版", "SLOW"))), folder);
    // The .tmp file appearing in temp shows that the download of TestFlash.zip is under way.
    ASSERT_TRUE(person::WaitFor(30s, [&] { return framework::FileExists(folder_ + L"\\temp\\TestFlash.zip.tmp"); }))
        << "the slow package never started";
    person::Click(window_, kCancel);
    const auto question = person::AnswerMessageBox(Installer().Id(), IDNO, 10s);
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(question->caption, L"提示");
    EXPECT_EQ(question->text, L"是否要取消？");
    // Answering No lets the installation go on to the finished page. Large.swf below shows that
    // the slow package itself was completed.
    EXPECT_TRUE(WaitForFinishedPage());
    EXPECT_TRUE(framework::FileExists(folder + L"\\TestFlash\\Large.swf"));
    ShortcutsOf(L"Aldenfor 2014 保过版");
}

TEST_F(InstallTest, CancelYesClosesAndTheNextRunResumesThePartialFile) {
    const std::wstring folder = folder_ + L"\\product";
    const std::wstring installer = Pack(ValueLines(Edition("Aldenfor 2014 保过版", "SLOW")));
    const std::wstring partial = folder_ + L"\\temp\\TestFlash.zip.tmp";
    StartInstalling(installer, folder);
    ASSERT_TRUE(person::WaitFor(30s, [&] { return framework::FileExists(partial); }));
    person::Click(window_, kCancel);
    // Yes ends the installer; it must exit with code 0 within 10 s and leave the partial file in
    // temp.
    ASSERT_TRUE(person::AnswerMessageBox(Installer().Id(), IDYES, 10s).has_value());
    EXPECT_EQ(Installer().WaitForExit(10s), std::optional<DWORD>(0));
    const int64_t held = static_cast<int64_t>(ReadWholeFile(partial).size());
    ASSERT_GT(held, 0);

    // Only requests made after this point count, so the second run's requests are taken from here
    // on.
    const size_t logBefore = AccessLog().size();
    StartInstalling(installer, folder);
    EXPECT_TRUE(WaitForFinishedPage());
    const std::string secondRun = AccessLog().substr(logBefore);
    // The second run must ask only for the rest of the file. For example, a partial file of 40000
    // bytes requires the text bytes=40000- in the request line.
    const std::string resumed = "SLOW/TestFlash/TestFlash.zip HTTP/1.1\" bytes=" + std::to_string(held) + "-";
    EXPECT_NE(secondRun.find(resumed), std::string::npos) << "expected a request for " << resumed << " in\n"
                                                          << secondRun;
    EXPECT_TRUE(framework::FileExists(folder + L"\\TestFlash\\Large.swf"));
    ShortcutsOf(L"Aldenfor 2014 保过版");
}

TEST_F(InstallTest, AnInstallerInAFolderThatCodePage936CannotNameInstalls) {
    // A folder whose name has a character with no code page 936 form. The installer is moved there
    // and has to work from that path.
    const std::wstring own = folder_ + L"\\Jörg";
    ASSERT_TRUE(framework::ForceDirectories(own));
    const std::wstring installer = own + L"\\setup.exe";
    ASSERT_TRUE(MoveFileW(Pack(ValueLines(Edition("Aldenfor 2014 保过版", "BRELT_XP"))).c_str(), installer.c_str()));
    const std::wstring folder = folder_ + L"\\product";
    StartInstalling(installer, folder);
    ASSERT_TRUE(WaitForFinishedPage()) << "the installation did not finish";
    ShortcutsOf(L"Aldenfor 2014 保过版");
    EXPECT_TRUE(framework::FileExists(folder + L"\\TestFlash\\Test01.swf"));
    EXPECT_TRUE(framework::FileExists(folder + L"\\uninstall.log"));
    // The temp folder is made beside the installer, and is removed once the installation finishes.
    EXPECT_TRUE(person::WaitFor(5s, [&] { return !framework::DirectoryExists(own + L"\\temp"); }));
}

TEST_F(InstallTest, ADamagedPackageLeftInTheTempFolderIsFetchedAgain) {
    // Cut off, and with nothing to show which version it is of.
    ASSERT_TRUE(framework::ForceDirectories(folder_ + L"\\temp"));
    // A setup.zip too short to be a sound archive sits in temp before the run. Reaching the
    // finished page shows the installer did not install from it.
    WriteWholeFile(folder_ + L"\\temp\\setup.zip", "too short");
    const std::wstring folder = folder_ + L"\\product";
    StartInstalling(Pack(ValueLines(Edition("Aldenfor 2014 保过版", "BRELT_XP"))), folder);
    ShortcutsOf(L"Aldenfor 2014 保过版");
    EXPECT_TRUE(WaitForFinishedPage());
    EXPECT_TRUE(framework::FileExists(folder + L"\\uninstall.log"));
}

TEST_F(InstallTest, DamagedArchiveIsReportedAndTheWindowStays) {
    // The BADZIP edition's package fails to unpack. The damage message is answered with OK.
    StartInstalling(Pack(ValueLines(Edition("Aldenfor 2014 保过版", "BADZIP"))), folder_ + L"\\product");
    const auto box = person::AnswerMessageBox(Installer().Id(), IDOK, kInstallLimit);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text, L"安装包已损坏！");
    // The damaged package goes, so that the next run fetches it again.
    EXPECT_FALSE(framework::FileExists(folder_ + L"\\temp\\TestFlash.zip"));
    EXPECT_TRUE(framework::FileExists(folder_ + L"\\temp\\setup.zip"));
    // The window stays, and cancel is no longer on offer.
    ExpectCancelIsGone();
}

TEST_F(InstallTest, AFailedDownloadNamesTheFileAndItsErrorAndLeavesTheWindowWithoutCancel) {
    // The server has no database for this edition.
    const std::wstring folder = folder_ + L"\\product";
    // The server has no Maindb.db for the MISSING edition. The message names the file in brackets,
    // followed by the HTTP status line.
    StartInstalling(Pack(ValueLines(Edition("Aldenfor 2014 保过版", "MISSING"))), folder);
    const auto box = person::AnswerMessageBox(Installer().Id(), IDOK, kInstallLimit);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->caption, L"src");
    EXPECT_EQ(box->text, L"[Maindb.db]HTTP/1.1 404 Not Found");
    ExpectCancelIsGone();
    // No uninstall.log shows that the install step never ran after the failed download.
    EXPECT_FALSE(framework::FileExists(folder + L"\\uninstall.log")) << "installed all the same";
}

TEST_F(InstallTest, AnInstallStepThatFailsAfterUnpackingSaysTheFilesAreDamaged) {
    // uninstall.log cannot be written where a folder of that name stands.
    const std::wstring folder = folder_ + L"\\product";
    // A folder named uninstall.log makes writing the log fail after the product files are already
    // in place.
    ASSERT_TRUE(framework::ForceDirectories(folder + L"\\uninstall.log"));
    StartInstalling(Pack(ValueLines(Edition("Aldenfor 2014 保过版", "BRELT_XP"))), folder);
    ShortcutsOf(L"Aldenfor 2014 保过版");
    const auto box = person::AnswerMessageBox(Installer().Id(), IDOK, kInstallLimit);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->caption, L"src");
    EXPECT_EQ(box->text, L"文件已损坏，安装失败！");
    // The database present shows that unpacking and copying had finished before the failure.
    EXPECT_TRUE(framework::FileExists(folder + L"\\data\\Maindb.db")) << "it failed before unpacking";
    // The window stays; the temp folder, removed only by a finished
    // installation, too.
    EXPECT_TRUE(person::WaitFor(5s, [&] { return Installer().Running(); }));
    // The temp folder is removed only after a finished installation, so after this failure it
    // stays.
    EXPECT_TRUE(framework::DirectoryExists(folder_ + L"\\temp"));
}

// Whether another program holds the file open without sharing it.
bool HeldByAnother(const std::wstring& path) {
    // Opened with every share flag, so the open fails only when another handle has refused
    // sharing.
    const framework::UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // True only for a sharing violation. A missing file fails with another error and so gives
    // false.
    return !file && GetLastError() == ERROR_SHARING_VIOLATION;
}

// A second program that holds a file open without sharing it, as the
// running product holds its own, until it is ended (at the latest with the
// test).
class FileHolder {
public:
    // hold_file.exe gets the path in quotes, so that a path with spaces arrives as a single
    // argument.
    explicit FileHolder(const std::wstring& path)
        : path_(path),
          process_(person::Process::Start(testing_support::BuildFile(ALDENFOR_HOLD_FILE_EXE), L"\"" + path + L"\"")) {}
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    // Killing in the destructor keeps a holder from outliving the test, even after a failed
    // ASSERT.
    ~FileHolder() { process_.Kill(); }

    // True once it has the file open.
    bool WaitUntilHolding() { return person::WaitFor(10s, [&] { return HeldByAnother(path_); }); }
    void End() { process_.Kill(); }

private:
    std::wstring path_;
    person::Process process_;
};

TEST_F(InstallTest, AReinstallReplacesReadOnlyFilesAndWaitsForFilesInUseToBeLetGo) {
    // An earlier installation: its program running (other processes hold
    // the program and its database open), two files read-only. A second
    // name for each read-only file shows the attribute the old file had when
    // it was replaced: Wine, unlike Windows, would replace it read-only.
    const std::wstring folder = folder_ + L"\\product";
    // Files of an earlier installation, written before the run with recognisable contents.
    ASSERT_TRUE(framework::ForceDirectories(folder + L"\\data"));
    for (const wchar_t* file :
         {L"\\Lorvantes.exe", L"\\CopyFIle.exe", L"\\uninstall.exe", L"\\data\\Maindb.db"}) {
        WriteWholeFile(folder + file, "the earlier installation's");
    }
    for (const wchar_t* file : {L"\\CopyFIle.exe", L"\\uninstall.exe"}) {
        ASSERT_TRUE(SetFileAttributesW((folder + file).c_str(), FILE_ATTRIBUTE_READONLY));
        // A hard link shares the file's data and attributes but stays after the installed name is
        // replaced. That lets the check at the end see the old file's attribute.
        ASSERT_TRUE(CreateHardLinkW((folder_ + file + L".old").c_str(), (folder + file).c_str(), nullptr));
    }
    // One unpacked, one copied.
    const std::wstring program = folder + L"\\Lorvantes.exe";
    const std::wstring database = folder + L"\\data\\Maindb.db";
    FileHolder programHolder(program);
    FileHolder databaseHolder(database);
    ASSERT_TRUE(programHolder.WaitUntilHolding());
    ASSERT_TRUE(databaseHolder.WaitUntilHolding());

    StartInstalling(Pack(ValueLines(Edition("Aldenfor 2014 保过版", "BRELT_XP"))), folder);
    // Both members refer to program and database, which outlive the array.
    const struct {
        const std::wstring& file;
        FileHolder* ended;  // before Retry; none: Retry while it is still held
    } questions[] = {{program, nullptr}, {program, &programHolder}, {database, &databaseHolder}};
    for (const auto& q : questions) {
        SCOPED_TRACE(framework::WideToUtf8(q.file) + (q.ended ? ", let go" : ", still held"));
        const auto box = person::WaitForMessageBox(Installer().Id(), kInstallLimit);
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->caption, L"提示");
        EXPECT_EQ(box->text, L"文件[" + q.file + L"]正在被其他程序使用，无法替换。\r\n"
                             L"请关闭正在使用该文件的程序（例如正在运行的本软件），然后点击“重试”。");
        // The packages are sound and stay.
        EXPECT_TRUE(framework::FileExists(folder_ + L"\\temp\\setup.zip"));
        // While the installer asks, the downloaded packages are still in temp.
        EXPECT_TRUE(framework::FileExists(folder_ + L"\\temp\\Maindb.db"));
        if (q.ended) {
            q.ended->End();
            // The file must be free before Retry, or the next question would be about the same
            // file again.
            ASSERT_FALSE(HeldByAnother(q.file));
        }
        person::PressButton(box->window, IDRETRY);
        // Waits until the box has closed, so that the next WaitForMessageBox cannot find this same
        // box.
        ASSERT_TRUE(person::WaitFor(10s, [&] { return !IsWindow(box->window); }));
    }
    ShortcutsOf(L"Aldenfor 2014 保过版");
    ASSERT_TRUE(WaitForFinishedPage()) << "the installation did not finish";
    // After the finished page no further question may be left open.
    EXPECT_FALSE(person::WaitForMessageBox(Installer().Id(), 0ms).has_value());
    for (const wchar_t* file :
         {L"\\Lorvantes.exe", L"\\CopyFIle.exe", L"\\uninstall.exe", L"\\data\\Maindb.db"}) {
        SCOPED_TRACE(framework::WideToUtf8(file));
        EXPECT_NE(ReadWholeFile(folder + file), "the earlier installation's");
    }
    for (const wchar_t* file : {L"\\CopyFIle.exe", L"\\uninstall.exe"}) {
        SCOPED_TRACE(framework::WideToUtf8(file));
        EXPECT_EQ(ReadWholeFile(folder_ + file + L".old"), "the earlier installation's");
        // The old file behind the .old link must have lost its read-only attribute, which shows
        // that the installer cleared it before replacing the file.
        EXPECT_FALSE(GetFileAttributesW((folder_ + file + L".old").c_str()) & FILE_ATTRIBUTE_READONLY)
            << "replaced without its read-only attribute cleared";
    }
    EXPECT_TRUE(framework::FileExists(folder + L"\\uninstall.log"));
}

TEST_F(InstallTest, AFileInUseThatStaysSoStopsTheInstallationAndKeepsThePackages) {
    const std::wstring folder = folder_ + L"\\product";
    ASSERT_TRUE(framework::ForceDirectories(folder));
    const std::wstring program = folder + L"\\Lorvantes.exe";
    WriteWholeFile(program, "the earlier installation's");
    FileHolder holder(program);
    ASSERT_TRUE(holder.WaitUntilHolding());

    StartInstalling(Pack(ValueLines(Edition("Aldenfor 2014 保过版", "BRELT_XP"))), folder);
    // Cancel on the question about the held file is answered by a second box saying the
    // installation stopped.
    const auto question = person::AnswerMessageBox(Installer().Id(), IDCANCEL, kInstallLimit);
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(question->caption, L"提示");
    ASSERT_TRUE(person::WaitFor(10s, [&] { return !IsWindow(question->window); }));
    const auto stopped = person::AnswerMessageBox(Installer().Id(), IDOK, 10s);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->caption, L"src");
    EXPECT_EQ(stopped->text, L"文件[" + program + L"]仍在被其他程序使用，安装未完成。\r\n"
                             L"已下载的安装包会保留，请关闭该程序后重新运行安装程序。");
    holder.End();
    // The held file keeps its earlier contents, and no uninstall.log was written.
    EXPECT_EQ(ReadWholeFile(program), "the earlier installation's");
    EXPECT_FALSE(framework::FileExists(folder + L"\\uninstall.log")) << "installed all the same";
    // Every downloaded package stays in temp for the next run.
    for (const wchar_t* package : {L"\\setup.zip", L"\\TestFlash.zip", L"\\Maindb.db", L"\\uninstall.exe"}) {
        EXPECT_TRUE(framework::FileExists(folder_ + L"\\temp" + package)) << framework::WideToUtf8(package);
    }
    // The window stays, and cancel is no longer on offer.
    ExpectCancelIsGone();
}

TEST_F(InstallTest, AShortcutThatCannotBeMadeIsNamedAndTheInstallationCompletesWithItsUninstallLog) {
    const std::wstring appName = L"Aldenfor 2014 保过版";
    // The shortcut paths are computed before the run, so that the start-menu folder's path can be
    // blocked with a file.
    const auto [desktopLink, menuFolder, menuLink, uninstallLink] = ShortcutsOf(appName);
    // A file stands where the product's start-menu folder goes.
    WriteWholeFile(menuFolder, "not a folder");
    // Deletes the planted file when the test leaves this scope, an ASSERT's early return included.
    struct RemoveAtExit {
        std::wstring file;
        ~RemoveAtExit() { DeleteFileW(file.c_str()); }
    } plantedFile{menuFolder};
    const std::wstring folder = folder_ + L"\\product";
    StartInstalling(Pack(ValueLines(Edition(framework::WideToUtf8(appName), "BRELT_XP"))), folder);

    const auto box = person::AnswerMessageBox(Installer().Id(), IDOK, kInstallLimit);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->caption, L"src");
    const std::wstring why = L"（无法创建文件夹[" + menuFolder + L"]）\r\n";
    // Both links in the start-menu folder fail, each followed by the same reason line; the desktop
    // link is made.
    EXPECT_EQ(box->text, L"以下快捷方式未能创建：\r\n" + menuLink + why + uninstallLink + why +
                             L"软件已安装完成，可以从安装目录直接运行。");
    // The progress bar hidden means the finished page did not show.
    EXPECT_FALSE(person::ChildVisible(bar_)) << "not on the finished page";
    EXPECT_TRUE(person::ReadShortcut(desktopLink).has_value());
    EXPECT_EQ(ReadWholeFile(menuFolder), "not a folder");

    // uninstall.log lists what was made, and only that.
    std::vector<std::wstring> expected = {L"[file]"};
    for (const wchar_t* file : {L"\\CopyFIle.exe", L"\\DiskID32.dll", L"\\ExamTime.ini", L"\\Flash.exe",
                                L"\\help.chm", L"\\Lorvantes.rvl", L"\\Lorvantes.exe", L"\\VoiceTip.mp3",
                                L"\\uninstall.exe", L"\\MIDAS.DLL"}) {
        expected.push_back(folder + file);
    }
    // The menu links and the start-menu folder are left out, since they were never made.
    expected.insert(expected.end(), {desktopLink, folder + L"\\uninstall.log", L"[dir]", folder + L"\\",
                                     folder + L"\\data\\", folder + L"\\Images\\", folder + L"\\Menu\\",
                                     folder + L"\\TestFlash\\"});
    std::vector<std::string> expectedLines;
    for (const std::wstring& line : expected) expectedLines.push_back(framework::WideToCp936(line));
    EXPECT_EQ(Lines(ReadWholeFile(folder + L"\\uninstall.log")), expectedLines);
    EXPECT_TRUE(person::WaitFor(5s, [&] { return !framework::DirectoryExists(folder_ + L"\\temp"); }));
}

TEST_F(InstallTest, DatabaseThatCannotBeUpdatedTakesAwayOnlyWhatTheInstallationMade) {
    const struct {
        const char* name;
        bool usersFolder;
    } cases[] = {{"a folder the installer made", false}, {"the user's own folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring folder = folder_ + L"\\product";
        // Each case starts with no product folder and no temp folder, so the first case's
        // leftovers cannot reach the second.
        DeleteTree(folder);
        DeleteTree(folder_ + L"\\temp");
        if (c.usersFolder) {
            // Files of the user's, one in a folder the product also uses.
            ASSERT_TRUE(framework::ForceDirectories(folder + L"\\data"));
            WriteWholeFile(folder + L"\\letter.doc", "the user's");
            WriteWholeFile(folder + L"\\data\\notes.txt", "the user's");
        }
        // The BADDB edition's database update fails. After OK the installer ends with code 0.
        StartInstalling(Pack(ValueLines(Edition("Aldenfor 2014 保过版", "BADDB"))), folder);
        const auto box = person::AnswerMessageBox(Installer().Id(), IDOK, kInstallLimit);
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->text, L"安装（数据库）失败，请重新安装，或联系客服。");
        EXPECT_EQ(Installer().WaitForExit(10s), std::optional<DWORD>(0));
        if (!c.usersFolder) {
            // A folder that the installer made itself is removed as a whole.
            EXPECT_FALSE(framework::DirectoryExists(folder));
            continue;
        }
        EXPECT_EQ(ReadWholeFile(folder + L"\\letter.doc"), "the user's");
        EXPECT_EQ(ReadWholeFile(folder + L"\\data\\notes.txt"), "the user's");
        // In the user's folder only what the installation added goes, including the Images and
        // Menu folders; the user's files, one of them in data, stay.
        for (const wchar_t* installed : {L"\\CopyFIle.exe", L"\\data\\Maindb.db", L"\\Images", L"\\Menu",
                                         L"\\uninstall.exe"}) {
            EXPECT_FALSE(framework::FileExists(folder + installed) || framework::DirectoryExists(folder + installed))
                << framework::WideToUtf8(installed);
        }
    }
}

TEST_F(InstallTest, ADatabaseThatCannotBeCopiedFailsTheInstallation) {
    // A folder stands where the database goes: no database is put in place,
    // so there is none to write the identity into.
    const std::wstring folder = folder_ + L"\\product";
    // A folder in the database's place means no database is copied, so the step that writes into
    // it cannot run.
    ASSERT_TRUE(framework::ForceDirectories(folder + L"\\data\\Maindb.db"));
    StartInstalling(Pack(ValueLines(Edition("Aldenfor 2014 保过版", "BRELT_XP"))), folder);
    const auto box = person::AnswerMessageBox(Installer().Id(), IDOK, kInstallLimit);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->caption, L"src");
    EXPECT_EQ(box->text, L"文件已损坏，安装失败！");
    EXPECT_FALSE(framework::FileExists(folder + L"\\uninstall.log")) << "installed all the same";
    // After OK the window stays, as with the other failures after unpacking.
    EXPECT_TRUE(person::WaitFor(5s, [&] { return Installer().Running(); }));
}

}  // namespace
