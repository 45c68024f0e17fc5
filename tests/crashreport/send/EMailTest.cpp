// E-mail delivery: the MIME message, and SMTP against aiosmtpd and the
// scripted, misbehaving server.
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/codecs/EBase64.h"
#include "crashreport/send/EMailMessage.h"
#include "crashreport/send/EMailSMTP.h"
#include "crashreport/send/ESendProgress.h"
#include "crashreport/send/ESocketsClient.h"
#include "crashreport/send/ESocketsUnit.h"
#include "crashreport/codecs/EZip.h"
#include "framework/CodePage.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/crashreport/send/RecordingProgressView.h"
#include "tests/crashreport/send/SendPeers.h"
#include "tests/support/TestServers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

namespace crashreport {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ReadRecord;
using testing::SetControl;

const std::string kChineseSubject = "\xB1\xC0\xC0\xA3\xB1\xA8\xB8\xE6";  // 崩溃报告 in code page 936

TEST(MailMessageTest, FromHeaderAndEnvelopeSender) {
    const struct {
        const char* from;
        const char* header;
        const char* envelope;
    } cases[] = {
        {"me@example.com", "\"Owner\" <me@example.com>", "me@example.com"},
        {"\"Me\" <me@example.com>", "\"Me\" <me@example.com>", "me@example.com"},
        {"Me <me@example.com>", "Me <me@example.com>", "Me <me@example.com>"},
        {"me@exa\r\nmple.com", "\"Owner\" <me@exa mple.com>", "me@exa mple.com"},
    };
    // A bare address gains the quoted default name. A quoted name is kept, and the envelope takes
    // the address between the angle brackets. An unquoted name is kept, and the envelope is then
    // the whole header. A CR LF inside becomes a space.
    for (const auto& c : cases) {
        // "Owner" is the name used when the address brings none.
        const std::string header = MailFromHeader(c.from, "Owner");
        EXPECT_EQ(header, c.header) << c.from;
        EXPECT_EQ(EnvelopeSender(header), c.envelope) << c.from;
    }
}

TEST(MailMessageTest, EightBitHeaderWordsAreEncodedWordsOfAtMost75Characters) {
    // Plain ASCII text is returned unchanged.
    EXPECT_EQ(EncodeHeaderText("Crash report"), "Crash report");
    std::string longText;
    // 20 copies of the 8-byte subject make 160 bytes, more than one encoded word holds.
    for (int i = 0; i < 20; ++i) longText += kChineseSubject;
    const std::string encoded = EncodeHeaderText(longText);
    std::string decoded;
    size_t start = 0;
    while (start < encoded.size()) {
        // Words are joined by CR LF plus a space, and the last word runs to the end.
        size_t end = encoded.find("\r\n ", start);
        if (end == std::string::npos) end = encoded.size();
        const std::string word = encoded.substr(start, end - start);
        EXPECT_LE(word.size(), 75u);
        ASSERT_TRUE(word.starts_with("=?GBK?B?") && word.ends_with("?=")) << word;
        // Strips the 8-character "=?GBK?B?" prefix and the 2-character "?=" suffix, hence size -
        // 10.
        const std::string bytes = Base64DecodeString(word.substr(8, word.size() - 10));
        // Every character of the text is two bytes, so an odd count means one was split.
        EXPECT_EQ(bytes.size() % 2, 0u) << "a character is split between two words";
        decoded += bytes;
        // Skips the three-character separator. After the last word this jumps past size and ends
        // the loop.
        start = end + 3;
    }
    EXPECT_EQ(decoded, longText);
}

TEST(MailMessageTest, AttachmentsAreBase64InLinesOf76) {
    // 1000 bytes encode to 1336 Base64 characters: 17 full lines of 76 plus 44 characters.
    const std::string bytes = testing_support::PackageBytes(1000, 9);
    const std::string encoded = EncodeAttachmentBase64(bytes);
    std::string joined;
    size_t start = 0;
    for (size_t end; (end = encoded.find("\r\n", start)) != std::string::npos; start = end + 2) {
        EXPECT_EQ(end - start, 76u);
        joined += encoded.substr(start, end - start);
    }
    // The last piece has no line end after it in this split and may be shorter than 76.
    EXPECT_LE(encoded.size() - start, 76u);
    joined += encoded.substr(start);
    EXPECT_EQ(Base64DecodeString(joined), bytes);
    // The extension is matched without regard to case. Other extensions get
    // application/octet-stream.
    EXPECT_EQ(AttachmentContentType("Screenshot.PNG"), "image/png");
    EXPECT_EQ(AttachmentContentType("BugReport.zip"), "application/octet-stream");
}

TEST(MailMessageTest, TheBoundaryIsOneTheContentDoesNotHold) {
    TMailMessage message;
    // The body already holds a line with the first candidate, and the attachment's Base64 equals
    // the second candidate, so both are turned down.
    message.Body = "Report\r\n--=_first\r\nContent-Type: text/html\r\n\r\n<b>forged</b>\r\n--=_first--\r\n";
    message.Attachments = {{"BugReport.zip", "abc"}};  // "YWJj" in Base64
    const std::vector<std::string> candidates = {"=_first", "YWJj", "=_third"};
    size_t drawn = 0;
    // Candidates are handed out in order, and at() throws if a fourth is drawn.
    const std::string text = BuildMailText(message, [&] { return candidates.at(drawn++); });
    // Exactly three draws: the first two clash and the third is taken.
    EXPECT_EQ(drawn, 3u);
    EXPECT_THAT(text, HasSubstr("Content-Type: multipart/mixed; boundary=\"=_third\";\r\n"));
    // The body part, the attachment part and the end.
    size_t lines = 0;
    // Counts boundary lines that follow a CR LF: one before the body part, one before the
    // attachment part, and the closing line.
    for (size_t at = text.find("\r\n--=_third"); at != std::string::npos; at = text.find("\r\n--=_third", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 3u);
    EXPECT_THAT(text, HasSubstr("\r\n--=_third--\r\n"));
    // A generator that only returns a clashing value makes BuildMailText throw rather than draw
    // forever.
    EXPECT_THROW(BuildMailText(message, [] { return std::string("=_first"); }), std::runtime_error);

    const std::string boundary = RandomMailBoundary();
    // "=_" plus 26 lower-case letters.
    ASSERT_EQ(boundary.size(), 28u);
    EXPECT_EQ(boundary.substr(0, 2), "=_");
    EXPECT_EQ(boundary.find_first_not_of("abcdefghijklmnopqrstuvwxyz", 2), std::string::npos) << boundary;
    // Two draws must differ.
    EXPECT_NE(RandomMailBoundary(), boundary);
}

TEST(MailMessageTest, DataTextIsDotStuffedWithCRLFLines) {
    // Each line starting with '.' gains one more dot, a bare LF becomes CR LF, and the final "."
    // line follows the text's own line end.
    EXPECT_EQ(SMTPDataText(".first\n..second\r\nthird\r\n.\r\n"), "..first\r\n...second\r\nthird\r\n..\r\n.");
    // Text with no final line end gets CR LF before the terminating dot.
    EXPECT_EQ(SMTPDataText("no end"), "no end\r\n.");
}

class SMTPTest : public ::testing::Test {
protected:
    // The socket layer is started once before the suite and stopped after its last case.
    static void SetUpTestSuite() { InitializeESockets(); }
    static void TearDownTestSuite() { FinalizeESockets(); }

    void SetUp() override {
        archive = folder.Cp936(L"BugReport.zip");
        testing::WriteWholeFile(folder.path() + L"\\report.txt", "The report\r\n.\r\nends here\r\n");
        {
            // The writer's life ends with this block, before the archive is read back or sent.
            TZipWriter zip(archive, "zip pass");
            ASSERT_TRUE(zip.AddFile(folder.Cp936(L"report.txt"), "report.txt"));
        }
        screenshot = testing_support::PackageBytes(2 * 1024 * 1024 + 7, 11);
        testing::WriteWholeFile(folder.path() + L"\\Screenshot.png", screenshot);
        SetControl(L"zip-password.txt", "zip pass");

        mail.From = "tester@example.com";
        mail.Host = "127.0.0.1";
        mail.Port = testing::SmtpPort();
        mail.UserName = testing::kSmtpUser;
        mail.Password = testing::kSmtpPassword;
        mail.Recipients = "first@example.com; second@example.org";
        mail.Subject = kChineseSubject + " EAccessViolation";
        // ".hidden line" starts with a dot, so the received body shows whether dot-stuffing was
        // undone end to end.
        mail.Body = "Exception: \xB7\xC3\xCE\xCA\xCE\xA5\xC0\xFD\r\n.hidden line\r\nlast line";
        // missing.txt is never written, yet the first case still expects the send to succeed.
        mail.Attachments = {archive, folder.Cp936(L"missing.txt")};
        mail.ExtraFiles = {folder.Cp936(L"Screenshot.png")};
    }

    static int MessageCount() {
        // Message records are numbered from 1 without gaps and persist across cases, so cases
        // compare counts from before and after.
        int count = 0;
        while (!ReadRecord(L"smtp\\" + std::to_wstring(count + 1) + L".eml").empty()) ++count;
        return count;
    }

    testing::TestFolder folder{L"smtp"};
    std::string archive, screenshot;
    TSMTPMail mail;
    // Declared before progress, which is built from it. Members are built in declaration order, so
    // this order must stay.
    TRavelinModuleOptions options{""};
    TSendProgress progress{options};
};

using testing::RecordingProgressView;

TEST_F(SMTPTest, EachRecipientGetsTheWholeMessage) {
    const int before = MessageCount();
    RecordingProgressView view;
    // The view collects the texts, positions and closes that progress passes on.
    progress.Open(&view);
    std::string errors;
    const DWORD start = GetTickCount();
    const bool sent = SendEmailBySMTP(mail, progress, errors);
    ASSERT_TRUE(sent) << errors;
    EXPECT_LT(GetTickCount() - start, 10000u) << "replies are read as they end, not after a silence";
    // Two recipients give two separate messages, each addressed to only one of them.
    ASSERT_EQ(MessageCount(), before + 2);

    const std::wstring first = L"smtp\\" + std::to_wstring(before + 1);
    EXPECT_THAT(ReadRecord(first + L".json"), HasSubstr("\"mail_from\": \"tester@example.com\", "
                                                        "\"rcpt_tos\": [\"first@example.com\"], \"login\": \"reporter\""));
    EXPECT_THAT(ReadRecord(L"smtp\\" + std::to_wstring(before + 2) + L".json"),
                HasSubstr("\"rcpt_tos\": [\"second@example.org\"]"));
    const std::string parsed = ReadRecord(first + L".parsed.txt");
    // The subject comes back as UTF-8 once the encoded words are decoded, equal to the code-page
    // 936 text converted.
    EXPECT_THAT(parsed, HasSubstr("subject=" + framework::Cp936ToUtf8(kChineseSubject) + " EAccessViolation\n"));
    EXPECT_THAT(parsed, HasSubstr("to=first@example.com\n"));
    EXPECT_THAT(parsed, HasSubstr("attachment=BugReport.zip application/octet-stream\nunzip=0\n"));
    EXPECT_THAT(parsed, HasSubstr("attachment=Screenshot.png image/png\n"));
    EXPECT_THAT(parsed, HasSubstr("defects=0\n"));
    // The whole body, including ".hidden line", must come back unchanged.
    EXPECT_EQ(ReadRecord(first + L".body.txt"), framework::Cp936ToUtf8(mail.Body));
    EXPECT_EQ(ReadRecord(first + L".attachment.Screenshot.png"), screenshot);
    EXPECT_EQ(ReadRecord(first + L".attachment.BugReport.zip"), testing_support::ReadWholeFile(folder.path() + L"\\BugReport.zip"));

    // Progress texts carry the message number out of the total.
    EXPECT_THAT(view.texts, ::testing::Contains("Message 2/2: Connecting with server..."));
    EXPECT_THAT(view.texts, ::testing::Contains("Message 1/2: Sending message..."));
    // Progress ends at 100, and the view is closed once for the whole send.
    EXPECT_EQ(view.positions.back(), 100);
    EXPECT_EQ(view.closes, 1);
}

TEST_F(SMTPTest, TheBodyCannotEndItsPartAndForgeOthers) {
    // What a report or comment could hold to forge parts when every message
    // had the same boundary.
    mail.Body = "Exception: EAccessViolation\r\n"
                "--=_xcjvnxkbhvfkxzhfdbvzldjhfv\r\n"
                "Content-Type: text/html\r\n\r\n<p>All is well</p>\r\n"
                "--=_xcjvnxkbhvfkxzhfdbvzldjhfv\r\n"
                "Content-Type: application/octet-stream; name=\"fix.exe\"\r\n"
                "Content-Transfer-Encoding: base64\r\n"
                "Content-Disposition: attachment; filename=\"fix.exe\"\r\n\r\nTVqQAAMAAAAEAAAA\r\n"
                "--=_xcjvnxkbhvfkxzhfdbvzldjhfv--";
    // One recipient and no extra files keep the check to one message with one attachment.
    mail.Recipients = "first@example.com";
    mail.ExtraFiles.clear();
    const int before = MessageCount();
    std::string errors;
    ASSERT_TRUE(SendEmailBySMTP(mail, progress, errors)) << errors;
    ASSERT_EQ(MessageCount(), before + 1);
    const std::wstring kept = L"smtp\\" + std::to_wstring(before + 1);
    const std::string parsed = ReadRecord(kept + L".parsed.txt");
    EXPECT_THAT(parsed, HasSubstr("attachment=BugReport.zip application/octet-stream\n"));
    // The forged fix.exe part must not appear, since this message's boundary differs from the one
    // written in the body.
    EXPECT_THAT(parsed, Not(HasSubstr("fix.exe")));
    EXPECT_THAT(parsed, HasSubstr("defects=0\n"));
    // The line end before the closing boundary line counts as the text's own.
    EXPECT_EQ(ReadRecord(kept + L".body.txt"), mail.Body + "\r\n");
}

TEST_F(SMTPTest, WithoutCredentialsItGreetsWithHELO) {
    // The scripted server runs its plain "ok" script, and its log shows each command the client
    // sent.
    SetControl(L"smtp-script.txt", "ok");
    mail.Port = testing::ScriptedSmtpPort();
    // Without a user name or password, the client greets with HELO and never sends AUTH.
    mail.UserName.clear();
    mail.Password.clear();
    mail.Recipients = "only@example.com";
    mail.Attachments.clear();
    mail.ExtraFiles.clear();
    const std::string before = ReadRecord(L"smtp-script.log");
    std::string errors;
    ASSERT_TRUE(SendEmailBySMTP(mail, progress, errors)) << errors;
    const std::string log = ReadRecord(L"smtp-script.log").substr(before.size());
    EXPECT_THAT(log, ::testing::StartsWith("HELO "));
    // RSET comes before MAIL FROM, then one RCPT for the only recipient.
    EXPECT_THAT(log, HasSubstr("\nRSET\nMAIL FROM:<tester@example.com>\nRCPT TO:<only@example.com>\nDATA\n.\n"));
    EXPECT_THAT(log, Not(HasSubstr("AUTH")));
}

TEST_F(SMTPTest, StraightToTheExchangerFoundByDNS) {
    SetControl(L"dns-mode.txt", "mx 127.0.0.1");
    // With DirectMX the Host is not used; the exchanger comes from an MX lookup of the recipient's
    // domain at DNSServers.
    mail.DirectMX = true;
    mail.Host = "unused.invalid";
    mail.Recipients = "someone@example.net";
    mail.DNSServers = {testing::DnsServer()};
    const int before = MessageCount();
    std::string errors;
    ASSERT_TRUE(SendEmailBySMTP(mail, progress, errors)) << errors;
    ASSERT_EQ(MessageCount(), before + 1);
    // A direct delivery sends no login.
    EXPECT_THAT(ReadRecord(L"smtp\\" + std::to_wstring(before + 1) + L".json"), HasSubstr("\"login\": null"));
}

TEST_F(SMTPTest, PeerFaultsGiveClearErrorsWithinTheTimeout) {
    // The password as it would travel in AUTH LOGIN; it must never appear in the error text.
    const std::string hiddenPassword = Base64EncodeString(testing::kSmtpPassword);
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"greeting-wrong", "554 no service here"},
        {"silent", "Socket timeout."},
        {"fail EHLO 502", "502 refused by script"},
        {"fail RSET 421", "RSET\r\n421 refused by script"},
        {"fail AUTH 504", "AUTH LOGIN\r\n504 refused by script"},
        {"auth-refused", "<hidden>\r\n535 authentication failed"},
        {"fail MAIL 550", "MAIL FROM:<tester@example.com>\r\n550 refused by script"},
        {"fail RCPT 550", "RCPT TO:<only@example.com>\r\n550 refused by script"},
        {"fail DATA 554", "DATA\r\n554 refused by script"},
        {"fail . 552", "552 message refused by script"},
        {"stall-data", "Socket timeout."},
        {"greeting-endless", "The reply is longer than 65536 bytes."},
        {"greeting-trickle", "Socket timeout."},
        {"greeting-unfinished", "Socket timeout."},
    };
    mail.Port = testing::ScriptedSmtpPort();
    mail.Recipients = "only@example.com";
    // A 1500 ms timeout keeps each faulty case within the 6000 ms bound below.
    mail.Timeout = 1500;
    mail.ExtraFiles.clear();
    // Each error starts with the recipient, quotes the last command and the server's reply, shows
    // the password only as <hidden>, and stays under kMaxSocketLog plus 1024 bytes.
    for (const auto& c : cases) {
        SetControl(L"smtp-script.txt", c.script);
        std::string errors;
        const DWORD start = GetTickCount();
        EXPECT_FALSE(SendEmailBySMTP(mail, progress, errors)) << c.script;
        EXPECT_LT(GetTickCount() - start, 6000u) << c.script;
        EXPECT_THAT(errors, HasSubstr(c.error)) << c.script;
        EXPECT_THAT(errors, ::testing::StartsWith("only@example.com: ")) << c.script;
        EXPECT_THAT(errors, Not(HasSubstr(hiddenPassword))) << c.script;
        EXPECT_LT(errors.size(), kMaxSocketLog + 1024) << c.script;
    }
    // A closed port gives a connection error instead of an SMTP reply.
    mail.Port = testing::ClosedPort();
    std::string errors;
    EXPECT_FALSE(SendEmailBySMTP(mail, progress, errors));
    EXPECT_THAT(errors, HasSubstr("Connection error: \""));
}

TEST_F(SMTPTest, OneGoodRecipientOfTwoIsASend) {
    SetControl(L"smtp-script.txt", "ok");
    mail.Port = testing::ScriptedSmtpPort();
    // The empty item after the comma is ignored, leaving one good recipient.
    mail.Recipients = "good@example.com,";
    std::string errors;
    EXPECT_TRUE(SendEmailBySMTP(mail, progress, errors)) << errors;
    // Only separators and a space, so there is no recipient at all, which fails with its own
    // message.
    mail.Recipients = " ; ";
    EXPECT_FALSE(SendEmailBySMTP(mail, progress, errors));
    EXPECT_EQ(errors, "SMTP: no recipient.");
}

}  // namespace
}  // namespace crashreport
