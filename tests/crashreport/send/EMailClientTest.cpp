// The user's mail program: Simple MAPI through a recording stand-in DLL,
// and the mailto command through a recording stand-in program.
#include "crashreport/send/EMailClient.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/crashreport/send/MailProgramStandIns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

namespace crashreport {
namespace {

using ::testing::HasSubstr;

using testing::BesideTheTests;

// Splits on '\n' and drops any text after the last newline, so an unfinished last line is not
// counted.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The stand-in is the default mail program of this prefix. Both locale runs
// register the same values at once, so nothing is removed afterwards.
class MAPITest : public ::testing::Test {
protected:
    void SetUp() override {
        record = folder.Cp936(L"mapi.txt");
        testing::UseFakeMapi(record, "ok");
    }
    // Reading also deletes the record, so each call sees only what was written since the one
    // before.
    std::vector<std::string> Recorded() {
        const std::vector<std::string> lines = Lines(testing_support::ReadWholeFile(folder.path() + L"\\mapi.txt"));
        DeleteFileW((folder.path() + L"\\mapi.txt").c_str());
        return lines;
    }

    testing::TestFolder folder{L"mapi"};
    std::string record;
};

TEST_F(MAPITest, HandsTheMessageAndEveryFileToTheMailProgram) {
    EXPECT_EQ(DefaultMailDLL(), BesideTheTests(L"fake_mapi.dll"));
    TClientMail mail;
    mail.To = "first@example.com; second@example.com";
    // The CR LF comes back as a space in the recorded subject.
    mail.Subject = "Crash\r\nreport";
    mail.Body = "The body";
    mail.ShowDialog = true;
    mail.ExtraFiles = {folder.Cp936(L"extra.png")};
    testing::WriteWholeFile(folder.path() + L"\\extra.png", "png");
    // More files than a fixed table of 32 would hold.
    for (int i = 0; i < 40; ++i) {
        const std::wstring name = L"file" + std::to_wstring(i) + L".txt";
        testing::WriteWholeFile(folder.path() + L"\\" + name, "x");
        mail.Attachments.push_back(folder.Cp936(name));
    }
    // A missing file and an empty name are not handed over, so 41 file lines are expected, not 43.
    mail.Attachments.push_back(folder.Cp936(L"missing.txt"));
    mail.Attachments.push_back("");
    std::string error;
    ASSERT_TRUE(SendByMAPI(mail, error)) << error;
    const std::vector<std::string> lines = Recorded();
    // Logon, send, subject and note make 4 lines, then come two recipients, 41 files and the
    // logoff.
    ASSERT_EQ(lines.size(), 4u + 2u + 41u + 1u);
    EXPECT_EQ(lines[0], "logon flags=1");
    EXPECT_EQ(lines[1], "send session=20817 flags=9");
    EXPECT_EQ(lines[2], "subject=Crash report");
    EXPECT_EQ(lines[3], "note=The body");
    // The "; "-separated To list gives one recipient per address, each with an SMTP: address.
    EXPECT_EQ(lines[4], "recipient=1|first@example.com|SMTP:first@example.com");
    EXPECT_EQ(lines[5], "recipient=1|second@example.com|SMTP:second@example.com");
    EXPECT_EQ(lines[6], "file=" + folder.Cp936(L"extra.png") + "|extra.png|4294967295");
    // Index 46 is 6 + 40: the extra file comes first, then file0 to file39.
    EXPECT_EQ(lines[46], "file=" + folder.Cp936(L"file39.txt") + "|file39.txt|4294967295");
    EXPECT_EQ(lines.back(), "logoff session=20817");
}

TEST_F(MAPITest, ACancelledDialogIsASendAndFailuresAreNamed) {
    const struct {
        const char* mode;
        bool sent;
        const char* error;
    } cases[] = {
        {"abort", true, ""},
        {"logon-fails", false, "Cannot LogOn into the MAPI service."},
        {"send-fails", false, "Cannot send the MAPI message."},
    };
    for (const auto& c : cases) {
        SetEnvironmentVariableA("ALDENFOR_MAPI_MODE", c.mode);
        std::string error;
        // A cancelled dialog ("abort") still counts as a send, with no error text.
        EXPECT_EQ(SendMAPIEmail("a@example.com", "s", "b", "", error), c.sent) << c.mode;
        EXPECT_EQ(error, c.error) << c.mode;
        // Clears the record so the next case starts empty.
        Recorded();
    }
}

TEST(MailtoTest, TheLinkEncodesSubjectAndBody) {
    // Space, quote and CR LF are percent-encoded. '-' and bytes above 0x7F are kept as they are,
    // so double-byte text stays raw.
    EXPECT_EQ(MailtoLink("a@b.test", "Crash \"1\"", "x-y\r\n\xD6\xD0"),
              "mailto:a@b.test?Subject=Crash%20%221%22&Body=x-y%0D%0A\xD6\xD0");
}

TEST(MailtoTest, TheCommandLineReplacesOnePlaceholderAndFitsTheLimit) {
    // Only the first %1 is replaced. Without a placeholder, the link is appended after a space.
    EXPECT_EQ(MailtoCommandLine("mail.exe \"%1\" %1", "a@b", "s", "b"), "mail.exe \"mailto:a@b?Subject=s&Body=b\" %1");
    EXPECT_EQ(MailtoCommandLine("mail.exe", "a@b", "s", "b"), "mail.exe mailto:a@b?Subject=s&Body=b");
    std::string body;
    // 20000 double-byte characters make 40000 bytes, more than a command line holds.
    for (int i = 0; i < 20000; ++i) body += "\xD6\xD0";
    const std::string line = MailtoCommandLine("mail.exe %1", "a@b", "s", body);
    EXPECT_LE(line.size(), 32767u);
    EXPECT_GT(line.size(), 32700u);
    const std::string kept = line.substr(std::string("mail.exe mailto:a@b?Subject=s&Body=").size());
    // The kept body length is even, so the cut falls between characters.
    EXPECT_EQ(kept.size() % 2, 0u) << "a double-byte character was cut";
    // When even the subject cannot fit, the result is an empty command line.
    EXPECT_EQ(MailtoCommandLine("mail.exe %1", "a@b", std::string(40000, 'x'), ""), "");
}

TEST(MailtoTest, StartsTheRegisteredProgramOnTheLink) {
    const testing::TestFolder folder(L"mailto");
    testing::UseMailtoRecorder(folder.Cp936(L"command.txt"));
    std::string error;
    const DWORD start = GetTickCount();
    // The body and the report are joined by three CR LF pairs in the link.
    ASSERT_TRUE(SendByShellMailto("support@example.com", "Crash", "See below", "Report text", ExpandEnvVars, error))
        << error;
    EXPECT_LT(GetTickCount() - start, 15000u);
    std::string recorded;
    // The registered program runs on its own, so its record is polled up to 100 times at 50 ms,
    // about 5 seconds.
    for (int wait = 0; wait < 100 && recorded.empty(); ++wait) {
        if (GetFileAttributesW((folder.path() + L"\\command.txt").c_str()) != INVALID_FILE_ATTRIBUTES) {
            recorded = testing_support::ReadWholeFile(folder.path() + L"\\command.txt");
        }
        if (recorded.empty()) Sleep(50);
    }
    EXPECT_THAT(recorded, HasSubstr("\"mailto:support@example.com?Subject=Crash&Body=See%20below%0D%0A%0D%0A%0D%0A"
                                    "Report%20text\""));
}

TEST(MailtoTest, AMissingMailProgramIsAnError) {
    std::string error;
    // The program path does not exist, so the call must fail and give an error text.
    EXPECT_FALSE(StartMailtoCommand("\"C:\\no such folder\\mail.exe\" %1", "a@b", "s", "b", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace crashreport
