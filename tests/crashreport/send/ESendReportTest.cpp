// The send entry: each road of a report to its peer with the archive of the
// report files, the events around each branch, the outcome (result box,
// error codes, kept archive) and the temporary files removed afterwards.
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ELastError.h"
#include "crashreport/send/EKeptArchives.h"
#include "crashreport/send/ESendReport.h"
#include "crashreport/send/ESocketsUnit.h"
#include "crashreport/send/EUploadRoads.h"
#include "framework/CodePage.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/crashreport/send/MailProgramStandIns.h"
#include "tests/crashreport/send/RecordingProgressView.h"
#include "tests/crashreport/send/SendPeers.h"
#include "tests/support/TestServers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>

namespace crashreport {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::ReadRecord;
using Values = TRavelinOptionValues;

// A path exists when its attributes can be read, whether it is a file or a folder.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// One call to the ShowMessage service, kept in order so a test can check the result box's text,
// caption and flags.
struct Shown {
    std::string text, caption;
    UINT flags;
};

class SendReportTest : public ::testing::Test {
protected:
    // Sockets are set up once for the whole suite, before any test opens a connection.
    static void SetUpTestSuite() { InitializeESockets(); }
    void SetUp() override {
        // temp receives the report files, archive and screenshot; program is the folder of
        // OutputPath, where a failed send's archive is kept.
        CreateDirectoryW(temp().c_str(), nullptr);
        CreateDirectoryW(program().c_str(), nullptr);
        // kAddComputerToName is why the attachments and kept archives carry the name
        // BugReport__PC1.zip, decorated with ComputerName "PC1".
        options.Set(&Values::SendOptions, uint16_t(send_options::kShowSendResult | send_options::kAttachScreenshot |
                                                   send_options::kAddComputerToName));
        options.Set(&Values::HandlingOptions, uint16_t(0));
        // The archive password is set in the options and in the peers' control file, so the
        // receiving side can open the archive.
        options.Set(&Values::TrackerField7, std::string("zip pass"));
        testing::SetControl(L"zip-password.txt", "zip pass");
        // A 40000-byte screenshot is written because ScreenshotTaken is true and kAttachScreenshot
        // is set.
        screenshot = testing_support::PackageBytes(40000, 3);
        testing::WriteWholeFile(temp() + L"\\Screenshot.png", screenshot);
        report.Options = &options;
        report.ReportText = "Application: Aldenfor\r\nException: EAccessViolation\r\n";
        report.SendText = report.ReportText;
        report.ExceptionClass = "EAccessViolation";
        report.ExceptionMessage = "Access violation at address 0040F1A2.";
        report.ExceptionID = "5E1D";
        report.ComputerName = "PC1";
        report.ScreenshotTaken = true;
        report.OutputPath = folder.Cp936(L"program\\installer.exe");
        services.Timeout = 5000;
        // Result boxes are recorded instead of shown, so a send never blocks on a dialog.
        services.ShowMessage = [this](const std::string& text, const std::string& caption, UINT flags) {
            shown.push_back({text, caption, flags});
        };
    }

    std::wstring temp() const { return folder.path() + L"\\temp"; }
    std::wstring program() const { return folder.path() + L"\\program"; }

    // The file settings are rebuilt on every send, so option changes made by a test since SetUp
    // take effect.
    bool Send() {
        report.Files = GetReportFileSettings(options, folder.Cp936(L"temp\\"));
        report.Files.logFileName = folder.Cp936(L"Report.rvl");
        return SendReportNow(report, services);
    }
    // Mail through the test's SMTP server, logged in.
    void UseTheSmtpPeer() {
        options.Set(&Values::EmailSendMode, TEmailSendMode::SMTPServer);
        options.Set(&Values::SMTPHost, std::string("127.0.0.1"));
        options.Set(&Values::SMTPPort, testing::SmtpPort());
        options.Set(&Values::SMTPUserID, std::string(testing::kSmtpUser));
        options.Set(&Values::SMTPPassword, std::string(testing::kSmtpPassword));
        options.Set(&Values::SMTPFrom, std::string("tester@example.com"));
    }
    // After any send, successful or not, the archive and the log in temp must have been removed.
    void ExpectTemporaryFilesGone() const {
        EXPECT_FALSE(Exists(temp() + L"\\BugReport.zip"));
        EXPECT_FALSE(Exists(temp() + L"\\Report.rvl"));
    }

    testing::TestFolder folder{L"sendentry"};
    TRavelinModuleOptions options{""};
    TSendReport report;
    TSendServices services;
    std::string screenshot;
    std::vector<Shown> shown;
};

// Counts the SMTP records numbered 1, 2, … up to the first empty one. Tests compare the count
// before and after a send rather than expecting a fixed number.
int SmtpMessageCount() {
    int count = 0;
    while (!ReadRecord(L"smtp\\" + std::to_wstring(count + 1) + L".eml").empty()) ++count;
    return count;
}

// A successful SMTP send shows one result box and removes the temporary files, but leaves the
// screenshot.
TEST_F(SendReportTest, AnEmailBySMTPCarriesTheArchiveUnderItsDecoratedName) {
    UseTheSmtpPeer();
    options.Set(&Values::EmailAddresses, std::string("support@example.com"));
    options.Set(&Values::EmailSubject, std::string("Crash report"));
    options.Set(&Values::EmailMessage, std::string("See the attachment."));
    const int before = SmtpMessageCount();

    ASSERT_TRUE(Send()) << GetLastRavelinError().Message;
    ASSERT_EQ(SmtpMessageCount(), before + 1);
    const std::wstring message = L"smtp\\" + std::to_wstring(before + 1);
    const std::string parsed = ReadRecord(message + L".parsed.txt");
    EXPECT_THAT(parsed, HasSubstr("attachment=BugReport__PC1.zip application/octet-stream\nunzip=0\n"));
    EXPECT_THAT(parsed, HasSubstr("defects=0\n"));
    EXPECT_EQ(ReadRecord(message + L".body.txt"), "See the attachment.\r\n");
    // A zip archive starts with the bytes "PK".
    EXPECT_THAT(ReadRecord(message + L".attachment.BugReport__PC1.zip"), StartsWith("PK"));
    EXPECT_EQ(GetLastRavelinError().Code, TRavelinErrorCode::eeNone);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The message was sent successfully.");
    EXPECT_EQ(shown[0].caption, "Information.");
    EXPECT_EQ(shown[0].flags, kSentMessageFlags);
    ExpectTemporaryFilesGone();
    EXPECT_TRUE(Exists(temp() + L"\\Screenshot.png")) << "the screenshot goes after the send";
}

struct WebRoad {
    const char* name;
    TWebSendMode mode;
    std::string url;
    uint16_t (*port)();
};

// Each road sends with a distinct ExceptionID, 7E00 to 7E05. It must close its progress view at
// least once and report success in exactly one result box.
TEST_F(SendReportTest, EachWebRoadReachesItsPeer) {
    CreateDirectoryW(testing::RecordPath(L"ftp\\reports").c_str(), nullptr);
    const WebRoad roads[] = {
        {"HTTP", TWebSendMode::HTTP, "http://127.0.0.1/status/201/upload.php", testing::HttpPort},
        {"HTTPS", TWebSendMode::HTTPS, "https://127.0.0.1/upload.php", testing::HttpsPort},
        {"FTP", TWebSendMode::FTP, "ftp://127.0.0.1/reports", testing::FtpPort},
        {"Bugzilla", TWebSendMode::Bugzilla, "http://127.0.0.1/bugzilla", testing::BugzillaPort},
        {"FogBugz", TWebSendMode::FogBugz, "http://127.0.0.1/fogbugz", testing::FogBugzPort},
        {"Mantis", TWebSendMode::Mantis, "http://127.0.0.1/mantis", testing::MantisPort},
    };
    int id = 0;
    for (const WebRoad& road : roads) {
        SCOPED_TRACE(road.name);
        options.Set(&Values::WebSendMode, road.mode);
        options.Set(&Values::TrackerURL, road.url);
        options.Set(&Values::TrackerPort, uint32_t(road.port()));
        const bool ftp = road.mode == TWebSendMode::FTP;
        // Only the FTP road logs in with a user and password; the others use the tracker fields.
        options.Set(&Values::TrackerUserID, std::string(ftp ? testing::kFtpUser : ""));
        options.Set(&Values::TrackerPassword, std::string(ftp ? testing::kFtpPassword : ""));
        options.Set(&Values::TrackerField1, std::string(testing::kTrackerUser));
        options.Set(&Values::TrackerField2, std::string(testing::kTrackerPassword));
        options.Set(&Values::TrackerField4, std::string(testing::kTrackerProject));
        options.Set(&Values::TrackerField5, std::string(testing::kTrackerCategory));
        report.ExceptionID = "7E0" + std::to_string(id++);
        testing::RecordingProgressView view;
        // The lambda holds a reference to a view that dies at the end of the loop body, so the
        // service is cleared right after the send.
        services.OpenProgress = [&view](const TSendReport&, bool) { return &view; };
        const bool sent = Send();
        services.OpenProgress = nullptr;
        EXPECT_TRUE(sent) << GetLastRavelinError().Message;
        EXPECT_GE(view.closes, 1);
        ExpectTemporaryFilesGone();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.back().flags, kSentMessageFlags);
        // Clearing the list lets the next road's single result box be checked alone.
        shown.clear();
    }
    // These checks run after the loop and look at the last request each recorder logged.
    for (const wchar_t* recorder : {L"http", L"https"}) {
        const testing::RecordedRequest posted = testing::RecordedRequests(recorder).back();
        EXPECT_THAT(posted.description, HasSubstr("upload.php"));
        EXPECT_THAT(posted.body, HasSubstr("filename=\"BugReport__PC1.zip\""));
    }
    EXPECT_THAT(ReadRecord(L"ftp\\reports\\BugReport__PC1.zip"), StartsWith("PK"));
    for (const wchar_t* tracker : {L"bugzilla", L"fogbugz", L"mantis"}) {
        EXPECT_NE(ReadRecord(std::wstring(tracker) + L"\\requests.log"), "") << framework::WideToCp936(tracker);
    }
}

// The SMTP branch fails against a closed port while the HTTP branch succeeds. The send as a whole
// reports failure with the SMTP code, and kKeepArchiveOnFailure leaves a copy of the archive in
// the program folder.
TEST_F(SendReportTest, AFailingRoadRecordsItsCodeAndTheOtherBranchStillSends) {
    options.Set(&Values::EmailSendMode, TEmailSendMode::SMTPServer);
    options.Set(&Values::SMTPHost, std::string("127.0.0.1"));
    options.Set(&Values::SMTPPort, testing::ClosedPort());
    options.Set(&Values::EmailAddresses, std::string("support@example.com"));
    options.Set(&Values::WebSendMode, TWebSendMode::HTTP);
    options.Set(&Values::TrackerURL, std::string("http://127.0.0.1/status/200/second"));
    options.Set(&Values::TrackerPort, uint32_t(testing::HttpPort()));
    options.Set(&Values::HandlingOptions, uint16_t(handling_options::kKeepArchiveOnFailure));
    // The HTTP recorder's log outlives tests, so only its growth by one is checked.
    const size_t uploads = testing::RecordedRequests(L"http").size();

    EXPECT_FALSE(Send());
    EXPECT_EQ(GetLastRavelinError().Code, TRavelinErrorCode::eeEmailSMTPError);
    EXPECT_THAT(GetLastRavelinError().Message, StartsWith("SMTP: support@example.com: "));
    EXPECT_EQ(testing::RecordedRequests(L"http").size(), uploads + 1) << "the web branch still ran";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Sorry, sending the message didn't work.");
    EXPECT_EQ(shown[0].flags, kFailedMessageFlags);
    ExpectTemporaryFilesGone();
    EXPECT_TRUE(Exists(program() + L"\\BugReport__PC1.zip")) << "the failed send's archive is kept";
}

// Each failing web road must return within 20 s with its own code and message start. The message
// must not contain the tracker password.
TEST_F(SendReportTest, WebFailuresGiveTheirCodesAndTexts) {
    CreateDirectoryW(testing::RecordPath(L"ftp\\reports").c_str(), nullptr);
    const struct {
        TWebSendMode mode;
        std::string url;
        uint16_t (*port)();
        std::string user;
        TRavelinErrorCode code;
        std::string message;
    } cases[] = {
        {TWebSendMode::HTTP, "http://127.0.0.1/status/500/upload", testing::HttpPort, "", TRavelinErrorCode::eeWebHTTPError,
         "HTTP error code: 500"},
        {TWebSendMode::HTTPS, "https://127.0.0.1/upload", testing::ClosedPort, "", TRavelinErrorCode::eeWebHTTPSError,
         "HTTPS error code: 12029 (The attempt to connect to the server failed.)"},
        {TWebSendMode::FTP, "ftp://127.0.0.1/reports", testing::FtpPort, "nobody", TRavelinErrorCode::eeWebFTPError,
         "FTP error code: "},
        {TWebSendMode::Mantis, "http://127.0.0.1/mantis", testing::MantisPort, "", TRavelinErrorCode::eeWebTrakerError,
         "Invalid login request.\r\n\r\nError Code: "},
        {TWebSendMode::Bugzilla, "http://127.0.0.1/bugzilla", testing::ClosedPort, "", TRavelinErrorCode::eeWebTrakerError,
         "Invalid login request.\r\n\r\nError Code: 12029\r\nError Message: \"The attempt to connect to the server "
         "failed.\""},
    };
    // The tracker password is deliberately wrong, so every road fails at login or earlier.
    options.Set(&Values::TrackerField1, std::string(testing::kTrackerUser));
    options.Set(&Values::TrackerField2, std::string("wrong password"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        options.Set(&Values::WebSendMode, c.mode);
        options.Set(&Values::TrackerURL, c.url);
        options.Set(&Values::TrackerPort, uint32_t(c.port()));
        options.Set(&Values::TrackerUserID, c.user);
        options.Set(&Values::TrackerPassword, std::string("wrong"));
        // GetTickCount differences are unsigned, so the elapsed time stays correct even if the
        // counter wraps once.
        const DWORD start = GetTickCount();
        EXPECT_FALSE(Send());
        EXPECT_LT(GetTickCount() - start, 20000u);
        EXPECT_EQ(GetLastRavelinError().Code, c.code);
        EXPECT_THAT(GetLastRavelinError().Message, StartsWith(c.message));
        // The wrong password must never be echoed into the last error's text.
        EXPECT_THAT(GetLastRavelinError().Message, ::testing::Not(HasSubstr("wrong password")));
        ExpectTemporaryFilesGone();
    }
}

// The reporter's texts are code page 936 and what() is UTF-8: a failure whose
// exception names a Chinese file or place reads right in the last error.
TEST_F(SendReportTest, FailuresNameChineseFilesAndPlacesAsTheyAre) {
    // The recipient is converted to code page 936, the encoding the reporter's texts use.
    const std::string recipient = framework::WideToCp936(L"支持@例子.test");
    const struct {
        const char* name;
        std::function<void()> arrange;
        TRavelinErrorCode code;
        std::string message;  // how it begins
    } cases[] = {
        {"the report's temporary files in a folder that is missing",
         [&] { report.Files.tempDir = folder.Cp936(L"缺少的文件夹\\"); },
         TRavelinErrorCode::eeLogError,
         "Report files: CreateFileW failed for " + folder.Cp936(L"缺少的文件夹\\Report.rvl") + ": "},
        {"mail to a domain without exchangers",
         [&] {
             // Second case: a direct SMTP send needs an MX lookup. The test DNS server is switched
             // to answer NXDOMAIN, so resolving the Chinese domain fails.
             options.Set(&Values::EmailSendMode, TEmailSendMode::SMTPDirect);
             options.Set(&Values::EmailAddresses, recipient);
             services.DNSServers = {testing::DnsServer()};
             testing::SetControl(L"dns-mode.txt", "nxdomain");
         },
         TRavelinErrorCode::eeEmailSMTPError,
         "SMTP: " + recipient + ": Cannot resolve the \"" + framework::WideToCp936(L"例子.test") + "\" MX record."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are rebuilt before arrange runs, so an earlier case's tempDir never leaks
        // into the next one.
        report.Files = GetReportFileSettings(options, folder.Cp936(L"temp\\"));
        report.Files.logFileName = folder.Cp936(L"Report.rvl");
        c.arrange();
        EXPECT_FALSE(SendReportNow(report, services));
        EXPECT_EQ(GetLastRavelinError().Code, c.code);
        EXPECT_THAT(GetLastRavelinError().Message, StartsWith(c.message));
    }
    // The shared DNS control file is reset, since the second case changed it and later tests use
    // the same server.
    testing::SetControl(L"dns-mode.txt", "mx 127.0.0.1");
}

// A vetoed branch fails the send without setting an error. A failing branch calls ErrorNotify
// until it declines to retry.
TEST_F(SendReportTest, ActionAndErrorEventsVetoAndRetryABranch) {
    options.Set(&Values::EmailSendMode, TEmailSendMode::SMTPServer);
    options.Set(&Values::SMTPHost, std::string("127.0.0.1"));
    options.Set(&Values::SMTPPort, testing::ClosedPort());
    options.Set(&Values::EmailAddresses, std::string("support@example.com"));
    std::vector<std::string> events;
    bool veto = true;
    report.Events.ActionNotify = [&](uint8_t action, bool& execute) {
        events.push_back("action " + std::to_string(action));
        // Action 4 is the one the first send vetoes; once veto is false, every action runs.
        if (action == 4 && veto) execute = false;
    };
    int retries = 1;
    report.Events.ErrorNotify = [&](uint8_t action, bool& retry) {
        events.push_back("error " + std::to_string(action));
        // Post-decrement: the first error sees 1 and retries, the second sees 0 and stops, leaving
        // retries at -1.
        retry = retries-- > 0;
    };
    int synced = 0;
    report.Events.SyncWithRaisingThread = [&](const std::function<void()>& call) {
        ++synced;
        call();
    };

    // With action 4 vetoed, the branch stops there, so only one event fires and no error code is
    // recorded.
    EXPECT_FALSE(Send()) << "a vetoed branch counts as failed";
    EXPECT_THAT(events, ElementsAre("action 4"));
    EXPECT_EQ(GetLastRavelinError().Code, TRavelinErrorCode::eeNone);

    events.clear();
    veto = false;
    EXPECT_FALSE(Send());
    // Second send: action 4 runs, connecting to the closed port fails, one retry fails again, and
    // action 5 follows.
    EXPECT_THAT(events, ElementsAre("action 4", "error 5", "error 5", "action 5"));
    // Every event passes through SyncWithRaisingThread: one in the first send and four in the
    // second.
    EXPECT_EQ(synced, 1 + 4);
}

// A MAPI failure still makes Send return true but records eeEmailMAPIError. The mail then goes out
// as a mailto command, written asynchronously to the recorder file.
TEST_F(SendReportTest, AFailedMAPISendFallsBackToTheMailtoCommand) {
    options.Set(&Values::EmailSendMode, TEmailSendMode::MAPI);
    options.Set(&Values::EmailAddresses, std::string("support@example.com"));
    options.Set(&Values::EmailSubject, std::string("Crash"));
    const std::string mapiRecord = folder.Cp936(L"mapi.txt");
    const std::wstring mailtoRecord = folder.path() + L"\\mailto.txt";
    testing::UseMailtoRecorder(framework::WideToCp936(mailtoRecord));

    testing::UseFakeMapi(mapiRecord, "ok");
    ASSERT_TRUE(Send()) << GetLastRavelinError().Message;
    const std::string mapi = testing_support::ReadWholeFile(folder.path() + L"\\mapi.txt");
    // The fake MAPI record lists the attachment under its decorated name.
    EXPECT_THAT(mapi, HasSubstr("|BugReport__PC1.zip|4294967295\n"));
    EXPECT_FALSE(Exists(mailtoRecord));

    // The MAPI record is deleted so the second run writes a fresh one.
    DeleteFileW((folder.path() + L"\\mapi.txt").c_str());
    testing::UseFakeMapi(mapiRecord, "send-fails");
    ASSERT_TRUE(Send()) << GetLastRavelinError().Message;
    EXPECT_EQ(GetLastRavelinError().Code, TRavelinErrorCode::eeEmailMAPIError);
    EXPECT_EQ(GetLastRavelinError().Message, "Cannot send the MAPI message.");
    std::string command;
    // The mailto command arrives later, so the file is polled up to 100 times every 50 ms, about 5
    // s.
    for (int wait = 0; wait < 100 && command.empty(); ++wait) {
        if (Exists(mailtoRecord)) command = testing_support::ReadWholeFile(mailtoRecord);
        if (command.empty()) Sleep(50);
    }
    EXPECT_THAT(command, HasSubstr("mailto:support@example.com?Subject=Crash&Body="));
    // The body is the report text URL-encoded, with ":" as %3A and spaces as %20.
    EXPECT_THAT(command, HasSubstr("Exception%3A%20EAccessViolation"));
}

// A send in the background outlives its handling: when it runs, the
// environment may hold a later exception's values. Each road's texts say
// the send's own report.
TEST_F(SendReportTest, EachRoadsTextsTakeTheReportsOwnValuesNotTheEnvironments) {
    // The report's own text variables hold the values the subject, message and tracker field must
    // show.
    options.SetTextVariables(std::make_shared<const TTextVariables>(
        TTextVariables{{"_ExceptMsg", "Division by zero"}, {"_Project", testing::kTrackerProject}}));
    // The environment is given different values, so a text that read the environment would fail
    // the check.
    SetEnvironmentVariableA("_ExceptMsg", "a later exception");
    SetEnvironmentVariableA("_Project", "a later project");
    options.Set(&Values::EmailAddresses, std::string("support@example.com"));
    options.Set(&Values::EmailSubject, std::string("Crash: %_ExceptMsg%"));
    options.Set(&Values::EmailMessage, std::string("It said %_ExceptMsg%"));
    const std::string mapiRecord = folder.Cp936(L"mapi.txt");
    const std::wstring mailtoRecord = folder.path() + L"\\mailto.txt";
    testing::UseMailtoRecorder(framework::WideToCp936(mailtoRecord));
    const auto recorded = [](const std::wstring& file) {
        std::string text;
        for (int wait = 0; wait < 100 && text.empty(); ++wait) {
            if (Exists(file)) text = testing_support::ReadWholeFile(file);
            if (text.empty()) Sleep(50);
        }
        DeleteFileW(file.c_str());
        return text;
    };
    // The SMTP case's arrange sets this count and its check reads it after the send.
    int smtpBefore = 0;
    const struct {
        const char* road;
        std::function<void()> arrange;
        std::function<void()> check;
    } cases[] = {
        {"SMTP",
         [&] {
             UseTheSmtpPeer();
             smtpBefore = SmtpMessageCount();
         },
         [&] {
             ASSERT_EQ(SmtpMessageCount(), smtpBefore + 1);
             const std::wstring message = L"smtp\\" + std::to_wstring(smtpBefore + 1);
             EXPECT_THAT(ReadRecord(message + L".parsed.txt"), HasSubstr("subject=Crash: Division by zero\n"));
             EXPECT_EQ(ReadRecord(message + L".body.txt"), "It said Division by zero\r\n");
         }},
        {"MAPI",
         [&] {
             options.Set(&Values::EmailSendMode, TEmailSendMode::MAPI);
             testing::UseFakeMapi(mapiRecord, "ok");
         },
         [&] {
             // In the MAPI case the subject and note come from the MAPI record.
             const std::string mapi = recorded(folder.path() + L"\\mapi.txt");
             EXPECT_THAT(mapi, HasSubstr("subject=Crash: Division by zero\n"));
             EXPECT_THAT(mapi, HasSubstr("note=It said Division by zero\n"));
         }},
        {"mailto",
         [&] {
             options.Set(&Values::EmailSendMode, TEmailSendMode::MAPI);
             testing::UseFakeMapi(mapiRecord, "send-fails");
         },
         [&] {
             // In the mailto case MAPI fails, so the expanded subject and body appear URL-encoded
             // in the mailto command.
             EXPECT_THAT(recorded(mailtoRecord),
                         HasSubstr("Subject=Crash%3A%20Division%20by%20zero&Body=It%20said%20Division%20by%20zero%0D"));
         }},
        {"tracker",
         [&] {
             options.Set(&Values::WebSendMode, TWebSendMode::Mantis);
             options.Set(&Values::TrackerURL, std::string("http://127.0.0.1/mantis"));
             options.Set(&Values::TrackerPort, uint32_t(testing::MantisPort()));
             options.Set(&Values::TrackerField1, std::string(testing::kTrackerUser));
             options.Set(&Values::TrackerField2, std::string(testing::kTrackerPassword));
             // The tracker case has an empty check. The expansion of %_Project% is checked only
             // through Send returning true.
             options.Set(&Values::TrackerField4, std::string("%_Project%"));
             options.Set(&Values::TrackerField5, std::string(testing::kTrackerCategory));
         },
         [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        // Both modes are reset before each arrange, so only the road a case sets up runs.
        options.Set(&Values::EmailSendMode, TEmailSendMode::None);
        options.Set(&Values::WebSendMode, TWebSendMode::None);
        c.arrange();
        EXPECT_TRUE(Send()) << GetLastRavelinError().Message;
        c.check();
    }
    // A null value deletes the environment variable, so later tests do not see these values.
    SetEnvironmentVariableA("_ExceptMsg", nullptr);
    SetEnvironmentVariableA("_Project", nullptr);
}

// Twelve archives named for the report are written. Cleanup removes the two lowest, 00 and 01, and
// keeps the ten from 02 to 11, while names that only look alike stay.
TEST(KeptArchivesTest, OnlyTheKeptArchivesOfTheReportAreCountedAndTheLowestGo) {
    const testing::TestFolder folder(L"kept");
    for (int i = 0; i < 12; ++i) {
        // Below 10 the index is zero-padded, so all twelve names have the same length and sort by
        // number.
        testing::WriteWholeFile(folder.path() + L"\\BugReport__PC1__202403011200" + (i < 10 ? L"0" : L"") +
                                    std::to_wstring(i) + L".zip",
                                "x");
    }
    // These near misses (another base name, a longer base name, another extension) must survive
    // cleanup.
    for (const wchar_t* other : {L"\\setup.zip", L"\\BugReportOld.zip", L"\\BugReport__PC1.zipx"}) {
        testing::WriteWholeFile(folder.path() + other, "x");
    }
    CleanupKeptArchives(folder.Cp936(L"") + "\\", "BugReport.zip");
    EXPECT_FALSE(Exists(folder.path() + L"\\BugReport__PC1__20240301120000.zip"));
    EXPECT_FALSE(Exists(folder.path() + L"\\BugReport__PC1__20240301120001.zip"));
    EXPECT_TRUE(Exists(folder.path() + L"\\BugReport__PC1__20240301120002.zip"));
    EXPECT_TRUE(Exists(folder.path() + L"\\BugReport__PC1__20240301120011.zip"));
    for (const wchar_t* other : {L"\\setup.zip", L"\\BugReportOld.zip", L"\\BugReport__PC1.zipx"}) {
        EXPECT_TRUE(Exists(folder.path() + other)) << framework::WideToCp936(other);
    }
}

TEST(KeptArchivesTest, KeptNamesAreTheArchiveWithOrWithoutItsDecoration) {
    const struct {
        const wchar_t* name;
        bool kept;
    } cases[] = {
        {L"BugReport.zip", true},        {L"bugreport__PC.ZIP", true}, {L"BugReport__PC__20240301.zip", true},
        {L"BugReport__.zip", false},     {L"BugReportX.zip", false},   {L"Other.zip", false},
        {L"BugReport__PC.zip.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsKeptArchiveName(c.name, L"BugReport.zip"), c.kept) << c.name;
}

TEST(UploadErrorMessageTest, NamesTheRoadTheCodeAndTheReason) {
    // Code -1 gets a fixed text naming wininet.dll in place of the given reason. Other codes put a
    // non-empty reason in parentheses or, with an empty reason, show the bare number.
    EXPECT_EQ(UploadErrorMessage("HTTP", -1, "x"), "HTTP error code: -1 - Cannot find the \"wininet.dll\" library.");
    EXPECT_EQ(UploadErrorMessage("FTP", 12014, "Login refused"), "FTP error code: 12014 (Login refused)");
    EXPECT_EQ(UploadErrorMessage("HTTPS", 500, ""), "HTTPS error code: 500");
}

}  // namespace
}  // namespace crashreport
