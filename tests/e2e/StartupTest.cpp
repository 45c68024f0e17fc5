// The installer started as a person starts it: packed by appinfo-pack into a
// folder of its own, looked at, started twice, and fed damaged configuration.
#include "tests/e2e/InstallerFixture.h"

#include "tests/support/BuildFiles.h"

#include <windows.h>

#include <string>

namespace {

using namespace e2e;

class StartupTest : public InstallerTest {
protected:
    // Expects the configuration error box within kStartLimit, answers it with OK and requires a
    // clean exit code of 0 within 10 s.
    void ExpectConfigurationRefused(const std::wstring& program) {
        person::Process& installer = Start(program);
        const auto box = person::WaitForMessageBox(installer.Id(), kStartLimit);
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->caption, L"src");
        EXPECT_EQ(box->text, L"读取配置文件失败，请重新下载安装包。");
        person::PressButton(box->window, IDOK);
        EXPECT_EQ(installer.WaitForExit(10s), std::optional<DWORD>(0));
    }
};

// Columns of the title label's rows that hold drawn text.
person::InkSpan TitleInk(const person::Picture& picture) { return person::InkInBand(picture, 232, 262); }

TEST_F(StartupTest, PackedInstallerWritesItsConfigurationAndCentresTheTitle) {
    const std::wstring installer = Pack("AppName=Aldenfor 2014 保过版\nAppEName=BRELT_XP\nIsGP=1\n");
    person::Process& first = Start(installer);
    HWND window = person::WaitForWindow(first.Id(), kWindowCaption, kStartLimit);
    ASSERT_NE(window, nullptr);

    const std::string packed = ReadWholeFile(installer);
    // Start uses folder_ as the working directory, so the installer's temp folder lands inside the
    // test's folder.
    const std::string written = ReadWholeFile(folder_ + L"\\temp\\appinfo.xml");
    // The packed file ends in a little-endian length, read here from its low three bytes. It
    // counts the document plus its own four bytes: a 100-byte document gives 104, and the document
    // starts 104 bytes before the end.
    const uint32_t length = static_cast<uint8_t>(packed[packed.size() - 4]) |
                            static_cast<uint8_t>(packed[packed.size() - 3]) << 8 |
                            static_cast<uint8_t>(packed[packed.size() - 2]) << 16;
    EXPECT_EQ(written, packed.substr(packed.size() - length, length - 4));
    // rfind with position 0 only matches at the start, so this checks a prefix.
    EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<AppInfo>\r\n\t<AppInfoID>", 0), 0u);

    // Idle is not yet painted under load: the title may take a moment more.
    first.WaitUntilIdle(5s);
    person::InkSpan ink;
    // The result of the wait is not checked; the assertions below report what was last seen.
    person::WaitFor(5s, [&] {
        ink = TitleInk(person::CaptureClient(window));
        return ink.left >= 0 && ink.right - ink.left > 100;
    });
    ASSERT_GE(ink.left, 0) << "no title drawn";
    EXPECT_GT(ink.right - ink.left, 100) << "title too narrow for its text";
    // The centre of the ink must lie within 4 pixels of x = 320.
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 320.0, 4.0) << "title not centred";
}

TEST_F(StartupTest, SecondInstanceSaysSoAndLeavesTheFirstAlone) {
    const std::wstring installer = Pack("AppName=Aldenfor\n");
    person::Process& first = Start(installer);
    ASSERT_NE(person::WaitForWindow(first.Id(), kWindowCaption, kStartLimit), nullptr);

    person::Process& second = Start(installer);
    const auto box = person::WaitForMessageBox(second.Id(), kStartLimit);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->caption, L"提示");
    EXPECT_EQ(box->text, L"请不要重复运行本程序");
    // A 0 ms wait checks only that no main window exists at this moment.
    EXPECT_EQ(person::WaitForWindow(second.Id(), kWindowCaption, 0ms), nullptr);
    person::PressButton(box->window, IDOK);
    EXPECT_EQ(second.WaitForExit(10s), std::optional<DWORD>(0));

    EXPECT_TRUE(first.Running());
    HWND window = person::WaitForWindow(first.Id(), kWindowCaption, 1s);
    ASSERT_NE(window, nullptr);
    // The first instance must still close normally with exit code 0.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.WaitForExit(10s), std::optional<DWORD>(0));
}

TEST_F(StartupTest, MissingTitleElementReadsAsEmpty) {
    person::Process& installer = Start(Pack("AppEName=BRELT_XP\n"));
    HWND window = person::WaitForWindow(installer.Id(), kWindowCaption, kStartLimit);
    ASSERT_NE(window, nullptr);
    installer.WaitUntilIdle(5s);
    // A negative left edge means no ink was found in the title band.
    EXPECT_LT(TitleInk(person::CaptureClient(window)).left, 0) << "a title was drawn";
}

TEST_F(StartupTest, DamagedBlockOrDocumentEndsTheInstaller) {
    const std::string document = "<?xml version=\"1.0\"?><AppInfo><AppName>x</AppName>";  // not closed
    // Four little-endian bytes, the same layout the packed file's trailer uses.
    const auto lengthBytes = [](uint32_t n) {
        return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                           static_cast<char>(n >> 24)};
    };
    const struct {
        const char* name;
        std::string tail;
    } cases[] = {
        {"length 0", lengthBytes(0)},
        {"length below 4", lengthBytes(3)},
        {"length larger than the file", lengthBytes(0x7FFFFFF0)},
        {"malformed document", document + lengthBytes(static_cast<uint32_t>(document.size() + 4))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case so that a file left by one case cannot affect the next.
        DeleteTree(folder_ + L"\\temp");
        ExpectConfigurationRefused(AppendRaw(c.tail));
    }
}

TEST_F(StartupTest, WithoutItsOwnBlockTheInstallerIgnoresAnEarlierRunsConfiguration) {
    // An earlier run of another edition left its configuration behind.
    Start(Pack("AppName=Aldenfor 2014 冲刺版\nAppEName=BRELTCCB_2014\n"));
    ASSERT_NE(person::WaitForWindow(Installer().Id(), kWindowCaption, kStartLimit), nullptr);
    // Killed once its window shows, which leaves its appinfo.xml in place.
    Installer().Kill();
    const std::string stale = ReadWholeFile(folder_ + L"\\temp\\appinfo.xml");
    ASSERT_FALSE(stale.empty());

    const auto lengthBytes = [](uint32_t n) {
        return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                           static_cast<char>(n >> 24)};
    };
    // Both tails must be refused even though a valid configuration already sits in the temp
    // folder.
    for (const std::string& tail : {lengthBytes(0), lengthBytes(0x7FFFFFF0)}) {
        ExpectConfigurationRefused(AppendRaw(tail));
    }
}

TEST_F(StartupTest, ATempFolderThatCannotBeMadeEndsTheInstaller) {
    // A file stands where the configuration's folder goes.
    WriteWholeFile(folder_ + L"\\temp", "in the way");
    ExpectConfigurationRefused(Pack("AppName=Aldenfor 2014 保过版\nAppEName=BRELT_XP\n"));
}

TEST_F(StartupTest, ACabinetDllPlantedBesideTheInstallerIsNeverLoaded) {
    const std::wstring installer = Pack("AppName=Aldenfor 2014 保过版\nAppEName=BRELT_XP\n");
    const std::wstring planted = testing_support::BuildFile(ALDENFOR_PLANTED_CABINET);
    // Copied into folder_, the folder setup.exe is packed into and started from.
    ASSERT_TRUE(CopyFileW(planted.c_str(), (folder_ + L"\\cabinet.dll").c_str(), FALSE));
    // Wine prefers its own cabinet.dll to one found beside a program; as
    // Windows does, it is told to take the one the search finds (a key
    // Windows does not read).
    const wchar_t* const overrides = L"Software\\Wine\\AppDefaults\\setup.exe\\DllOverrides";
    struct RemoveOverrides {
        // Removed in the destructor, so the key also goes when an ASSERT returns early.
        ~RemoveOverrides() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\setup.exe"); }
    } removeOverrides;
    // The size includes the terminating null that REG_SZ data carries: 15 wide characters make 30
    // bytes.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, overrides, L"cabinet", REG_SZ, L"native,builtin",
                              sizeof(L"native,builtin")),
              ERROR_SUCCESS);
    person::Process& started = Start(installer);
    HWND window = person::WaitForWindow(started.Id(), kWindowCaption, kStartLimit);
    ASSERT_NE(window, nullptr);
    started.WaitUntilIdle(5s);
    // The mark file, which the DLL writes beside itself when loaded, must not exist.
    EXPECT_FALSE(GetFileAttributesW((folder_ + L"\\cabinet-loaded.mark").c_str()) != INVALID_FILE_ATTRIBUTES)
        << "the planted cabinet.dll ran inside the installer";
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(started.WaitForExit(10s), std::optional<DWORD>(0));
}

}  // namespace
