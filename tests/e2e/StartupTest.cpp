// The installer started as a person starts it: packed by appinfo-pack into a
// folder of its own, looked at, started twice, and fed damaged configuration.
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "tests/driver/Person.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <list>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::wstring kInstaller = person::WindowsPath(ALDENFOR_INSTALLER_EXE);
const std::wstring kPacker = person::WindowsPath(ALDENFOR_APPINFO_PACK_EXE);
constexpr wchar_t kWindowCaption[] = L"Aldenfor在线安装";
constexpr auto kStartLimit = 20s;

std::string ReadFile(const std::wstring& path) {
    framework::File file = framework::File::OpenRead(path);
    std::string content(static_cast<size_t>(file.Size()), '\0');
    file.ReadExact(content.data(), content.size());
    return content;
}

void WriteFile(const std::wstring& path, const std::string& content) {
    framework::File::Create(path).Write(content.data(), content.size());
}

void DeleteTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DeleteTree(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"aldenfor-startup-" + std::to_wstring(GetCurrentProcessId());
        DeleteTree(folder_);
        ASSERT_TRUE(framework::ForceDirectories(folder_));
    }

    void TearDown() override {
        for (person::Process* process : started_) process->Kill();
        DeleteTree(folder_);
    }

    // A copy of the installer packed with these name=value lines.
    std::wstring Pack(const std::string& values) {
        const std::wstring valuesFile = folder_ + L"\\values.txt";
        const std::wstring packed = folder_ + L"\\setup.exe";
        WriteFile(valuesFile, values);
        const DWORD code =
            person::RunToEnd(kPacker, L"\"" + kInstaller + L"\" \"" + valuesFile + L"\" \"" + packed + L"\"", 30s);
        EXPECT_EQ(code, 0u);
        return packed;
    }

    // A copy of the installer with these bytes appended as they stand.
    std::wstring AppendRaw(const std::string& tail) {
        const std::wstring copy = folder_ + L"\\setup.exe";
        WriteFile(copy, ReadFile(kInstaller) + tail);
        return copy;
    }

    person::Process& Start(const std::wstring& program) {
        processes_.push_back(person::Process::Start(program, {}, folder_));
        started_.push_back(&processes_.back());
        return processes_.back();
    }

    void ExpectConfigurationRefused(const std::wstring& program) {
        person::Process& installer = Start(program);
        const auto box = person::WaitForMessageBox(installer.Id(), kStartLimit);
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->caption, L"src");
        EXPECT_EQ(box->text, L"读取配置文件失败，请重新下载安装包。");
        person::PressButton(box->window, IDOK);
        EXPECT_EQ(installer.WaitForExit(10s), std::optional<DWORD>(0));
    }

    std::wstring folder_;
    std::list<person::Process> processes_;
    std::vector<person::Process*> started_;
};

// Columns of the title label's rows that hold drawn text.
person::InkSpan TitleInk(const person::Picture& picture) { return person::InkInBand(picture, 232, 262); }

TEST_F(StartupTest, PackedInstallerWritesItsConfigurationAndCentresTheTitle) {
    const std::wstring installer = Pack("AppName=Aldenfor 2014 保过版\nAppEName=BRELT_XP\nIsGP=1\n");
    person::Process& first = Start(installer);
    HWND window = person::WaitForWindow(first.Id(), kWindowCaption, kStartLimit);
    ASSERT_NE(window, nullptr);

    const std::string packed = ReadFile(installer);
    const std::string written = ReadFile(folder_ + L"\\temp\\appinfo.xml");
    const uint32_t length = static_cast<uint8_t>(packed[packed.size() - 4]) |
                            static_cast<uint8_t>(packed[packed.size() - 3]) << 8 |
                            static_cast<uint8_t>(packed[packed.size() - 2]) << 16;
    EXPECT_EQ(written, packed.substr(packed.size() - length, length - 4));
    EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<AppInfo>\r\n\t<AppInfoID>", 0), 0u);

    first.WaitUntilIdle(5s);
    const person::InkSpan ink = TitleInk(person::CaptureClient(window));
    ASSERT_GE(ink.left, 0) << "no title drawn";
    EXPECT_GT(ink.right - ink.left, 100) << "title too narrow for its text";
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
    EXPECT_EQ(person::WaitForWindow(second.Id(), kWindowCaption, 0ms), nullptr);
    person::PressButton(box->window, IDOK);
    EXPECT_EQ(second.WaitForExit(10s), std::optional<DWORD>(0));

    EXPECT_TRUE(first.Running());
    HWND window = person::WaitForWindow(first.Id(), kWindowCaption, 1s);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.WaitForExit(10s), std::optional<DWORD>(0));
}

TEST_F(StartupTest, MissingTitleElementReadsAsEmpty) {
    person::Process& installer = Start(Pack("AppEName=BRELT_XP\n"));
    HWND window = person::WaitForWindow(installer.Id(), kWindowCaption, kStartLimit);
    ASSERT_NE(window, nullptr);
    installer.WaitUntilIdle(5s);
    EXPECT_LT(TitleInk(person::CaptureClient(window)).left, 0) << "a title was drawn";
}

TEST_F(StartupTest, DamagedBlockOrDocumentEndsTheInstaller) {
    const std::string document = "<?xml version=\"1.0\"?><AppInfo><AppName>x</AppName>";  // not closed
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
        DeleteTree(folder_ + L"\\temp");
        ExpectConfigurationRefused(AppendRaw(c.tail));
    }
}

}  // namespace
