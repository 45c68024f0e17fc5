// The install step without a window: packages of the zip tests' fixtures
// and a real product database in a temp folder, installed into another
// folder, the shortcuts into folders of the test's own. A recording window
// stands in for the main window.
#include "installer/InstallEngine.h"

#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "framework/UniqueHandle.h"
#include "installer/UpdateAppInfoTable.h"
#include "tests/database/DatabaseTestSupport.h"
#include "tests/driver/Person.h"
#include "tests/support/ComApartment.h"
#include "tests/support/Editions.h"
#include "tests/ziplib/ZipTestSupport.h"
#include "tools/make-productdb/ProductDatabase.h"
#include "ziplib/AzFiles.h"
#include "ziplib/ZipLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace installer {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ziplib::testing::FixturePath;

// What the engine showed and asked, in order: "begun", "stage 300",
// "bar +10000000", "asked <file>", "failed DamagedPackage <file>".
class RecordingWindow : public InstallWindow {
public:
    // Each window method appends exactly one string here, so a test can compare the whole vector
    // and check both the order and the number of calls. PutEverything and the loops clear it
    // before each install.
    std::vector<std::string> calls;
    // The answer to the question about a file in use; a test that holds no
    // file is never asked.
    std::function<bool(const std::wstring& file)> retry = [](const std::wstring& file) {
        // The default marks the test failed but still answers false, so the engine takes its
        // give-up path instead of waiting on an answer that no test supplied.
        ADD_FAILURE() << "asked about " << framework::WideToUtf8(file);
        return false;
    };

    void ShowInstallBegun() override { calls.push_back("begun"); }
    void ShowInstallStage(InstallStage stage) override {
        // A stage is recorded by its integer value, so the expected lists are tied to the enum's
        // numbers rather than its names.
        calls.push_back("stage " + std::to_string(static_cast<int32_t>(stage)));
    }
    void AdvanceProgress(int64_t bytes) override { calls.push_back("bar +" + std::to_string(bytes)); }
    bool AskToRetryFileInUse(const std::wstring& file) override {
        calls.push_back("asked " + framework::WideToUtf8(file));
        // The question is recorded before the answer is computed, so a retry lambda that releases
        // the file still leaves "asked" ahead of whatever the engine does next.
        return retry(file);
    }
    void ShowInstallFailure(InstallFailure failure, const std::wstring& file) override {
        // The array is indexed by the failure's integer value, so its order must match
        // InstallFailure's enumerators one for one, and only these six values can be named.
        static const char* const kNames[] = {"DamagedDownload", "DamagedPackage", "DiskFull",
                                             "DatabaseFailed",  "FileStillInUse", "Failed"};
        // An empty file adds nothing, so a failure without a file records "failed DiskFull" with
        // no trailing space. A failure with a file records the name, a space and the UTF-8 path.
        calls.push_back(std::string("failed ") + kNames[static_cast<int>(failure)] +
                        (file.empty() ? "" : " " + framework::WideToUtf8(file)));
    }
};

// The calls of a step that gets as far as the database.
const std::vector<std::string> kUpToTheDatabase = {"begun", "bar +10000000", "stage 300", "stage 600", "bar +6000000"};
// This is kUpToTheDatabase followed by stage 900 and its progress advance: the seven calls of an
// install that finished.
const std::vector<std::string> kInstalled = {"begun",       "bar +10000000", "stage 300",   "stage 600",
                                             "bar +6000000", "stage 900",     "bar +2000000"};

// The list is taken by value, so the constants stay unchanged. For example, Then(kInstalled,
// "failed Failed") returns kInstalled's seven calls plus that eighth one.
std::vector<std::string> Then(std::vector<std::string> calls, const std::string& last) {
    calls.push_back(last);
    return calls;
}

// Paths from the zip test support, such as temp.Path() and FixturePath, are code page 936 bytes,
// and this converts them for the wide Windows calls.
std::wstring Wide(const std::string& cp936) { return framework::Cp936ToWide(cp936); }

// Every folder and file of the reference tree is in `folder`, each file
// with the same bytes (the install folder holds more than one archive's).
void ExpectHolds(const std::wstring& folder, const std::string& referenceTree) {
    // Only what the reference tree lists is checked, so files that the other archive put into the
    // same folder do not make the check fail.
    for (const auto& [relative, item] : ziplib::testing::ReadTree(referenceTree)) {
        SCOPED_TRACE(relative);
        // The relative name is UTF-8 and is widened before it is joined. The file is then read
        // back through a code page 936 path, because ReadFileBytes takes a narrow name.
        const std::wstring installed = folder + L"\\" + framework::Utf8ToWide(relative);
        if (item.folder) {
            EXPECT_TRUE(framework::DirectoryExists(installed));
        } else {
            EXPECT_EQ(ziplib::testing::ReadFileBytes(framework::WideToCp936(installed)), item.content);
        }
    }
}

// The CR LF lines of uninstall.log, as wide text.
std::vector<std::wstring> LogLines(const std::wstring& file) {
    const std::string text = ziplib::testing::ReadFileBytes(framework::WideToCp936(file));
    std::vector<std::wstring> lines;
    size_t start = 0;
    // Each line ends at a CR LF, and start then skips the two bytes. For example, "a\r\nb\r\n"
    // gives "a" and "b", and start finishes at 6, which is the text's size.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(framework::Cp936ToWide(text.substr(start, end - start)));
    }
    // Text after the last CR LF is not returned as a line. This check fails instead, so a log
    // whose last line has no terminator is caught.
    EXPECT_EQ(start, text.size()) << "the last line has no CR LF";
    return lines;
}

// An edition's packages in the temp folder: setup.zip and TestFlash.zip
// from the zip fixtures, the product database, the uninstaller and, for the
// editions with an icon, exe.ico. The install folder and the shortcut
// folders lie beside the temp folder.
class InstallEngineTest : public ::testing::Test {
protected:
    // Members are built in their declaration order, and engine is declared after window, arczp1,
    // created, settings and configuration. The references it receives therefore point at objects
    // that are already constructed.
    InstallEngineTest() : engine(window, arczp1, created, settings, configuration) {}

    void SetUp() override {
        // The archive object needs a prompts object before any install runs. prompts is declared
        // ahead of arczp1, so it lives at least as long as arczp1.
        arczp1.Prompts = &prompts;
        PutEverything();
    }

    // The edition and its packages as SetUp puts them, and no install
    // folder yet.
    void PutEverything() {
        window.calls.clear();
        // The full-disk case replaces FreeSpace with a stub. Resetting it here keeps a later case
        // from inheriting a disk that reports 4 bytes.
        arczp1.FreeSpace = ziplib::VolumeFreeSpace;
        // Clearing the sizes drops any size a previous case altered, such as the extra byte added
        // to setup.zip.
        settings.FileSizes = {};
        settings.TempDir = Root() + L"\\temp";
        folder = Root() + L"\\product";
        shortcutFolders = {Root() + L"\\Desktop", Root() + L"\\Start Menu"};
        // Each case starts with no install folder at all, so folders or files that an earlier case
        // left behind cannot affect the engine.
        ziplib::testing::DeleteTree(folder);
        for (const std::wstring& made : {settings.TempDir, shortcutFolders.Desktop, shortcutFolders.StartMenu}) {
            ASSERT_TRUE(framework::ForceDirectories(made));
        }
        SetEdition("Aldenfor 2014 保过版", "BRELT_XP");
        PutPackage(SetupZip, FixturePath("infozip.zip"));
        PutPackage(TestFlashZip, FixturePath("twin.zip"));
        // The database is built directly at its temp path. The PutBytes call after it passes
        // nullopt, so it only records that file's real size.
        tools::CreateProductDatabase(framework::WideToCp936(TempFile(MaindbDb)), kProductDatabasePassword);
        PutBytes(MaindbDb, std::nullopt);
        PutBytes(UninstallExe, "the uninstaller");
        LoadConfiguration();
    }

    std::wstring Root() const { return Wide(temp.Path()); }
    std::wstring TempFile(PackageFile file) const {
        // kPackageFileNames is indexed by the PackageFile value, so each enumerator maps to one
        // fixed file name in the temp folder.
        return settings.TempDir + L"\\" + std::wstring(kPackageFileNames[file]);
    }

    void SetEdition(const std::string& appName, const std::string& appEName) {
        settings.AppInfoValues[AppName] = framework::Utf8ToCp936(appName);
        settings.AppInfoValues[AppEName] = appEName;
        // The database test expects IsGP to read back as this "1", not as the configuration's
        // stored text.
        settings.AppInfoValues[IsGP] = "1";
    }

    // A package of the temp folder, and its size as the server gave it.
    void PutPackage(PackageFile file, const std::string& source) {
        // FALSE lets the copy overwrite an existing file, so a test can replace a package it
        // already put, as the optional-package test does twice.
        ASSERT_TRUE(CopyFileW(Wide(source).c_str(), TempFile(file).c_str(), FALSE));
        // The recorded size is the file's real size, so the engine's size check passes unless a
        // test changes the value afterwards.
        settings.FileSizes[file] = static_cast<int64_t>(framework::File::OpenRead(TempFile(file)).Size());
    }
    // The file holds `bytes`, or what it holds already.
    void PutBytes(PackageFile file, const std::optional<std::string>& bytes) {
        // With bytes the file is rewritten. With nullopt it is left as it is, and only its size is
        // recorded.
        if (bytes) framework::File::Create(TempFile(file)).Write(bytes->data(), bytes->size());
        settings.FileSizes[file] = static_cast<int64_t>(framework::File::OpenRead(TempFile(file)).Size());
    }

    // The configuration document: every element's stored text is
    // "stored-" and its name.
    void LoadConfiguration() {
        // The document is built as wide text and written as UTF-8, which matches its own
        // declaration.
        std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<AppInfo>\r\n";
        for (size_t i = 0; i < kAppInfoValueCount; ++i) {
            const std::wstring name(kAppInfoElements[i]);
            // For AppName the line is "<AppName>stored-AppName</AppName>", and the database test
            // reads "stored-AppName" back from the installed copy.
            xml += L"\t<" + name + L">stored-" + name + L"</" + name + L">\r\n";
        }
        xml += L"</AppInfo>\r\n";
        const std::string utf8 = framework::WideToUtf8(xml);
        framework::File::Create(settings.AppInfoFilePath()).Write(utf8.data(), utf8.size());
        // The document is written to the settings' AppInfo path and then loaded from that same
        // path, so the engine and the file agree.
        configuration.LoadFromFile(settings.AppInfoFilePath());
    }

    // The shortcuts go into the Desktop and Start Menu folders under the test's root, not into the
    // user's real folders.
    bool Install() { return engine.InstallFiles(folder, shortcutFolders); }

    std::string DatabaseColumn(const char* column) {
        // This opens the installed copy in the data folder, not the temp package, using the same
        // password that created it.
        database::testing::Connection connection(framework::WideToUtf8(folder + L"\\data\\Maindb.db"),
                                                 kProductDatabasePassword);
        return connection.Text(std::string("SELECT ") + column + " FROM AppInfo");
    }

    bool Exists(const std::wstring& path) const {
        // This is true for folders as well as files, unlike the DirectoryExists and FileExists
        // checks used elsewhere.
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    const testing_support::ComApartment apartment;
    const ziplib::TZipLibrary zipLibrary;
    ziplib::testing::TTempFolder temp;
    ziplib::testing::TAnsweringPrompts prompts;
    ziplib::TArcZip arczp1;
    RecordingWindow window;
    CreatedItems created;
    InstallerSettings settings;
    framework::TXMLDocument configuration;
    // engine is declared after every member it holds a reference to. Moving it above any of them
    // would hand it an object that is not yet constructed.
    InstallEngine engine;
    std::wstring folder;
    ShortcutFolders shortcutFolders;
};

TEST_F(InstallEngineTest, InstallsEachEditionWithItsProgramShortcutsAndUninstallLog) {
    // The editions install one after another into the same folder with no PutEverything between
    // them, so each install goes over the previous edition's files.
    for (const testing_support::TestEdition& edition : testing_support::kEditions) {
        SCOPED_TRACE(edition.appEName);
        window.calls.clear();
        SetEdition(edition.appName, edition.appEName);
        if (edition.icon) PutBytes(ExeIco, "an icon");

        ASSERT_TRUE(Install());
        EXPECT_EQ(window.calls, kInstalled);
        ExpectHolds(folder, FixturePath("infozip.zip.ref"));
        ExpectHolds(folder, FixturePath("twin.zip.ref"));
        EXPECT_EQ(ziplib::testing::ReadFileBytes(framework::WideToCp936(folder + L"\\uninstall.exe")),
                  "the uninstaller");
        EXPECT_EQ(Exists(folder + L"\\exe.ico"), edition.icon);
        // The identity as stored, IsGP deciphered.
        EXPECT_EQ(DatabaseColumn("AppName"), "stored-AppName");
        EXPECT_EQ(DatabaseColumn("ShowMcTest"), "stored-ShowMcTest");
        // Unlike AppName and ShowMcTest, IsGP does not hold the configuration's "stored-IsGP". It
        // holds the "1" that SetEdition put into the settings.
        EXPECT_EQ(DatabaseColumn("IsGP"), "1");

        const std::wstring appName = framework::Utf8ToWide(edition.appName);
        const std::wstring desktopLink = shortcutFolders.Desktop + L"\\" + appName + L".lnk";
        const std::wstring menuFolder = shortcutFolders.StartMenu + L"\\" + appName;
        const std::wstring menuLink = menuFolder + L"\\" + appName + L".lnk";
        // The uninstaller's shortcut sits in the same start-menu folder, its name being a fixed
        // prefix followed by the edition's name.
        const std::wstring uninstallLink = menuFolder + L"\\卸载 " + appName + L".lnk";
        for (const std::wstring& link : {desktopLink, menuLink}) {
            const auto shortcut = person::ReadShortcut(link);
            ASSERT_TRUE(shortcut.has_value()) << framework::WideToUtf8(link);
            EXPECT_EQ(shortcut->target, folder + L"\\" + edition.program);
            EXPECT_EQ(shortcut->workingDirectory, folder + L"\\");
            EXPECT_EQ(shortcut->description, L"Heskar软件荣誉出品");
            // With no icon file, the program shortcuts carry an empty icon path rather than one
            // pointing to a file that does not exist.
            EXPECT_EQ(shortcut->iconFile, edition.icon ? folder + L"\\exe.ico" : L"");
        }
        const auto uninstaller = person::ReadShortcut(uninstallLink);
        ASSERT_TRUE(uninstaller.has_value());
        EXPECT_EQ(uninstaller->target, folder + L"\\uninstall.exe");
        EXPECT_EQ(uninstaller->iconFile, L"");
        EXPECT_TRUE(engine.ShortcutFailures().empty());

        // The log lists "[file]", then the installed files in order, the three shortcuts and the
        // log itself. It then lists "[dir]", the folders with a trailing backslash, and last the
        // start-menu folder.
        std::vector<std::wstring> expected = {L"[file]"};
        for (const wchar_t* file : {L"\\CopyFIle.exe", L"\\DiskID32.dll", L"\\ExamTime.ini", L"\\Flash.exe",
                                    L"\\help.chm", L"\\Lorvantes.rvl", L"\\Lorvantes.exe", L"\\VoiceTip.mp3",
                                    L"\\uninstall.exe", L"\\MIDAS.DLL"}) {
            expected.push_back(folder + file);
        }
        expected.insert(expected.end(), {desktopLink, menuLink, uninstallLink, folder + L"\\uninstall.log", L"[dir]",
                                         folder + L"\\", folder + L"\\data\\", folder + L"\\Images\\",
                                         folder + L"\\Menu\\", folder + L"\\TestFlash\\", menuFolder});
        EXPECT_EQ(LogLines(folder + L"\\uninstall.log"), expected);
        // The packages stay until the finished page shows.
        EXPECT_TRUE(Exists(TempFile(SetupZip)));
    }
}

TEST_F(InstallEngineTest, OptionalPackagesAreUnpackedOnlyWhenTheEditionFetchedThem) {
    // bad-crc.zip would fail to unpack, so the first install succeeding shows that the engine
    // never opened it.
    PutPackage(TestFlash2Zip, FixturePath("bad-crc.zip"));
    // A size of 0: not part of this edition, whatever lies in the folder.
    settings.FileSizes[TestFlash2Zip] = 0;
    ASSERT_TRUE(Install());
    EXPECT_FALSE(Exists(folder + L"\\good.txt"));

    window.calls.clear();
    // PutPackage records the real size, which makes the optional package part of the second
    // install into the same folder.
    PutPackage(TestFlash2Zip, FixturePath("cp936-names.zip"));
    ASSERT_TRUE(Install());
    EXPECT_EQ(window.calls, kInstalled);
    ExpectHolds(folder, FixturePath("cp936-names.zip.ref"));
}

TEST_F(InstallEngineTest, RemovingTheTempFilesLeavesOnlyWhatIsNotTheInstallers) {
    ASSERT_TRUE(Install());
    // Every file in the temp folder belongs to the installer here, so the folder itself is removed
    // too.
    engine.RemoveTempFiles();
    EXPECT_FALSE(framework::DirectoryExists(settings.TempDir));

    // Someone else's file keeps the folder.
    ASSERT_TRUE(framework::ForceDirectories(settings.TempDir));
    PutBytes(SetupZip, "a package");
    framework::File::Create(settings.TempDir + L"\\notes.txt").Write("mine", 4);
    // Only the installer's own package goes. notes.txt remains, and with it the folder.
    engine.RemoveTempFiles();
    EXPECT_FALSE(Exists(TempFile(SetupZip)));
    EXPECT_TRUE(Exists(settings.TempDir + L"\\notes.txt"));
}

// A failure stops the step where it happens: what the window was told, and
// what stays of the packages and the installation.
TEST_F(InstallEngineTest, EachFailureIsShownOnceAndKeepsOnlySoundPackages) {
    // Each case is arranged after a fresh PutEverything. It lists the window calls it expects and
    // the one temp package that the failure should delete.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::function<std::vector<std::string>()> calls;
        const wchar_t* packageGone;  // relative to the test's folder; nullptr when every one stays
    } cases[] = {
        {"a package of the wrong size",
         [this] { settings.FileSizes[SetupZip] += 1; },
         [this] {
             // A download failure is reported before "begun", and it names the package's path.
             return std::vector<std::string>{"failed DamagedDownload " + framework::WideToUtf8(TempFile(SetupZip))};
         },
         L"\\temp\\setup.zip"},
        {"a missing package",
         [this] { DeleteFileW(TempFile(TestFlashZip).c_str()); },
         [this] {
             return std::vector<std::string>{"failed DamagedDownload " +
                                             framework::WideToUtf8(TempFile(TestFlashZip))};
         },
         L"\\temp\\TestFlash.zip"},
        {"a damaged archive",
         [this] { PutPackage(TestFlashZip, FixturePath("bad-crc.zip")); },
         [] {
             // An archive that fails while unpacking is reported without a file name, after stage
             // 300.
             return std::vector<std::string>{"begun", "bar +10000000", "stage 300", "failed DamagedPackage"};
         },
         L"\\temp\\TestFlash.zip"},
        {"a full disk",
         [this] {
             // Every path reports 4 bytes free, which is fewer than the packages need.
             arczp1.FreeSpace = [](const std::string&) { return std::optional<uint64_t>(4); };
         },
         [] {
             return std::vector<std::string>{"begun", "bar +10000000", "stage 300", "failed DiskFull"};
         },
         nullptr},
        {"a database that cannot be copied",
         [this] { ASSERT_TRUE(framework::ForceDirectories(folder + L"\\data\\Maindb.db")); },
         [] {
             return std::vector<std::string>{"begun", "bar +10000000", "stage 300", "failed Failed"};
         },
         nullptr},
        {"uninstall.log that cannot be written",
         [this] { ASSERT_TRUE(framework::ForceDirectories(folder + L"\\uninstall.log")); },
         [] { return Then(kInstalled, "failed Failed"); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutEverything();
        c.arrange();
        EXPECT_FALSE(Install());
        EXPECT_EQ(window.calls, c.calls());
        for (const wchar_t* package : {L"\\temp\\setup.zip", L"\\temp\\TestFlash.zip", L"\\temp\\Maindb.db"}) {
            SCOPED_TRACE(framework::WideToUtf8(package));
            // Only the case's named package should be gone. When packageGone is nullptr, all three
            // stay.
            const bool gone = c.packageGone && std::wstring(package) == c.packageGone;
            EXPECT_EQ(Exists(Root() + package), !gone);
        }
        // In every case the install leaves no uninstall.log file. In the last case that path is
        // the folder that arrange made.
        EXPECT_FALSE(framework::FileExists(folder + L"\\uninstall.log")) << "installed all the same";
    }
}

TEST_F(InstallEngineTest, ADatabaseThatCannotBeWrittenTakesAwayOnlyWhatTheInstallationMade) {
    const struct {
        const char* name;
        bool usersFolder;
    } cases[] = {{"a folder the wizard made", false}, {"the user's own folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutEverything();
        // The database package is present with a recorded size, but it is not a database, so the
        // install gets as far as the database and fails there.
        PutBytes(MaindbDb, "not a database");
        if (c.usersFolder) {
            ASSERT_TRUE(framework::ForceDirectories(folder + L"\\data"));
            framework::File::Create(folder + L"\\letter.doc").Write("mine", 4);
            framework::File::Create(folder + L"\\data\\notes.txt").Write("mine", 4);
        } else {
            // As the wizard makes it before the download.
            ASSERT_TRUE(created.CreateFolders(folder));
        }

        EXPECT_FALSE(Install());
        EXPECT_EQ(window.calls, Then(kUpToTheDatabase, "failed DatabaseFailed"));
        if (!c.usersFolder) {
            // The folder belonged to the installation, so nothing of it remains.
            EXPECT_FALSE(Exists(folder));
            continue;
        }
        // Files the user already had in the folder survive the rollback. Only what this install
        // made is removed.
        EXPECT_TRUE(Exists(folder + L"\\letter.doc"));
        EXPECT_TRUE(Exists(folder + L"\\data\\notes.txt"));
        for (const wchar_t* installed :
             {L"\\readme.txt", L"\\data\\big.bin", L"\\docs", L"\\data\\Maindb.db", L"\\Menu", L"\\uninstall.exe"}) {
            EXPECT_FALSE(Exists(folder + installed)) << framework::WideToUtf8(installed);
        }
        // The packages are sound: they stay for the next run.
        EXPECT_TRUE(Exists(TempFile(SetupZip)));
    }
}

TEST_F(InstallEngineTest, AFileInUseIsAskedAboutAndReplacedOnceLetGoOrStopsTheStep) {
    // An earlier installation, its program and its database held open by
    // another program: one unpacked, one copied.
    ASSERT_TRUE(framework::ForceDirectories(folder + L"\\data"));
    const std::wstring unpacked = folder + L"\\readme.txt";
    const std::wstring copied = folder + L"\\data\\Maindb.db";
    const struct {
        const char* name;
        // A reference to unpacked or copied, which live for the whole test and outlive the array.
        const std::wstring& held;
        bool retry;
    } cases[] = {{"unpacked, let go", unpacked, true},
                 {"copied, let go", copied, true},
                 {"unpacked, given up", unpacked, false},
                 {"copied, given up", copied, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.calls.clear();
        // Each case rewrites "earlier" to its file, so a replaced file from the previous case
        // cannot pass as unreplaced.
        framework::File::Create(c.held).Write("earlier", 7);
        framework::UniqueFileHandle holder(
            CreateFileW(c.held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder);
        // The answer closes the handle before returning, so a retry finds the file free. It
        // captures holder and c by reference, and both are valid during this iteration's Install.
        window.retry = [&](const std::wstring&) {
            holder.reset();
            return c.retry;
        };
        const std::string asked = "asked " + framework::WideToUtf8(c.held);
        if (c.retry) {
            EXPECT_TRUE(Install());
            EXPECT_THAT(window.calls, ::testing::Contains(asked));
            // Different content means the engine wrote the file once it was let go.
            EXPECT_NE(ziplib::testing::ReadFileBytes(framework::WideToCp936(c.held)), "earlier");
            continue;
        }
        EXPECT_FALSE(Install());
        // Giving up ends the step: the question is the second-last call, and FileStillInUse with
        // the path is the last.
        EXPECT_EQ(window.calls.back(), "failed FileStillInUse " + framework::WideToUtf8(c.held));
        EXPECT_EQ(window.calls[window.calls.size() - 2], asked);
        EXPECT_EQ(ziplib::testing::ReadFileBytes(framework::WideToCp936(c.held)), "earlier");
        // A file in use is not the packages' fault, so all four stay in the temp folder.
        for (PackageFile package : {SetupZip, TestFlashZip, MaindbDb, UninstallExe}) {
            EXPECT_TRUE(Exists(TempFile(package))) << "a sound package went";
        }
    }
}

TEST_F(InstallEngineTest, AShortcutThatCannotBeMadeIsNamedAndLeftOutOfTheUninstallLog) {
    // This is the name that PutEverything's SetEdition gives, widened, so it matches the names the
    // engine builds.
    const std::wstring appName = L"Aldenfor 2014 保过版";
    const std::wstring menuFolder = shortcutFolders.StartMenu + L"\\" + appName;
    const std::wstring desktopLink = shortcutFolders.Desktop + L"\\" + appName + L".lnk";
    const std::wstring menuLink = menuFolder + L"\\" + appName + L".lnk";
    const std::wstring uninstallLink = menuFolder + L"\\卸载 " + appName + L".lnk";
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::wstring> made;    // the shortcut lines of uninstall.log
        std::vector<std::wstring> failed;  // the failures' shortcut files
        bool folderNotMade;
    } cases[] = {
        {"a file where the start-menu folder goes",
         [&] { framework::File::Create(menuFolder).Write("not a folder", 12); },
         {desktopLink},
         {menuLink, uninstallLink},
         true},
        {"no desktop folder", [&] { RemoveDirectoryW(shortcutFolders.Desktop.c_str()); }, {menuLink, uninstallLink},
         {desktopLink}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // arrange changes these folders, so both are rebuilt before each case. The install folder
        // is not reset, so the second case installs over the first.
        ziplib::testing::DeleteTree(Root() + L"\\Start Menu");
        ziplib::testing::DeleteTree(Root() + L"\\Desktop");
        ASSERT_TRUE(framework::ForceDirectories(shortcutFolders.Desktop));
        ASSERT_TRUE(framework::ForceDirectories(shortcutFolders.StartMenu));
        c.arrange();
        window.calls.clear();

        ASSERT_TRUE(Install());
        EXPECT_EQ(window.calls, kInstalled);
        std::vector<std::wstring> failed;
        for (const ShortcutFailure& failure : engine.ShortcutFailures()) {
            failed.push_back(failure.LinkFile);
            // Only a start-menu folder that could not be made is named in FolderNotMade. Otherwise
            // the failure carries a nonzero SaveError instead.
            EXPECT_EQ(failure.FolderNotMade, c.folderNotMade ? menuFolder : L"");
            EXPECT_EQ(failure.SaveError != 0, !c.folderNotMade);
        }
        EXPECT_EQ(failed, c.failed);

        const std::vector<std::wstring> lines = LogLines(folder + L"\\uninstall.log");
        // Index 0 is "[file]" and indices 1 to 10 are the ten files, so index 11 is the first
        // shortcut line.
        ASSERT_GE(lines.size(), 12u);
        EXPECT_THAT(std::vector<std::wstring>(lines.begin() + 11, lines.begin() + 11 + c.made.size()),
                    ElementsAreArray(c.made));
        // Right after the shortcuts that were made comes the log's own path, so the failed ones
        // are simply absent.
        EXPECT_EQ(lines[11 + c.made.size()], folder + L"\\uninstall.log");
        // The start-menu folder is the log's last line only when the engine made it.
        EXPECT_EQ(lines.back() == menuFolder, !c.folderNotMade);
    }
}

}  // namespace
}  // namespace installer
