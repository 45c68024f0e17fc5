// The WinINet transport against its real peers: the HTTP and HTTPS
// recorders, the proxy that demands credentials, and the FTP server.
#include "crashreport/send/EWebConnection.h"
#include "crashreport/send/EWebForms.h"
#include "crashreport/send/EWebUpload.h"
#include "crashreport/send/EWebURL.h"
#include "framework/HttpClient.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/crashreport/send/SendPeers.h"
#include "tests/support/TestServers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>

namespace crashreport {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::RecordedRequests;

// Records every UpdateProgress call as a state and value pair, so tests can check the order of the
// connection states and the sending percentages.
class RecordingConnection : public THTTPConnectionBase {
public:
    using THTTPConnectionBase::THTTPConnectionBase;
    void UpdateProgress(uint8_t state, int32_t value) override { progress.emplace_back(state, value); }
    std::vector<std::pair<int, int>> progress;
};

// BuildURL puts the port after the path, the form the connection reads its port from. The `path`
// argument takes no leading slash.
std::string Site(uint16_t port, const std::string& path = "", const char* scheme = "http") {
    return BuildURL(std::string(scheme) + "://127.0.0.1/" + path, "", "", std::to_string(port));
}

// WinINet never sends a loopback address through a proxy: the proxy is asked
// for a made-up name, and it forwards everything to loopback.
constexpr char kProxiedHost[] = "reports.test";

// The port is the HTTP recorder's, so whatever the proxy forwards lands where
// RecordedRequests(L"http") reads.
std::string ProxiedSite(const std::string& path) {
    return BuildURL(std::string("http://") + kProxiedHost + "/" + path, "", "", std::to_string(testing::HttpPort()));
}

// The 3000 ms time-out keeps the tests of stalled peers short. Connect is called here, so every
// test starts on an opened connection.
std::unique_ptr<RecordingConnection> Open(const std::string& url, const std::string& proxy = "") {
    auto connection = std::make_unique<RecordingConnection>(url, proxy);
    connection->Timeout = 3000;
    connection->Connect();
    return connection;
}

// A GET appends the form fields, URL-encoded, to the query already in the page. Page comes back as
// the last path segment without its query.
TEST(HTTPConnectionTest, AGetCarriesTheFieldsInItsQuery) {
    auto connection = Open(Site(testing::HttpPort(), "site"));
    SetRequestPage(*connection, "page.php?x=0", THTTPMethod::Get);
    AddFormField(*connection, "a", "1");
    AddFormField(*connection, "b", "x y");
    THTTPResponse response;
    ASSERT_TRUE(HTTPSendRequest(*connection, response, false)) << response.ErrorText;
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_EQ(response.Page, "page.php");
    EXPECT_EQ(connection->LastResponse.Body, "<html>stored</html>");
    EXPECT_THAT(RecordedRequests(L"http").back().description,
                HasSubstr("\"method\": \"GET\", \"path\": \"/site/page.php?x=0&a=1&b=x%20y\""));
    // Connecting reports hpsConnecting and then hpsConnected, both with the value 0, and the
    // request itself adds no report.
    const std::vector<std::pair<int, int>> expected = {{hpsConnecting, 0}, {hpsConnected, 0}};
    EXPECT_EQ(connection->progress, expected);
    connection->Disconnect();
    // Disconnect adds hpsDisconnected as the last report.
    EXPECT_EQ(connection->progress.back(), std::make_pair(int(hpsDisconnected), 0));
}

TEST(HTTPConnectionTest, PostsUrlEncodedAndMultipartFormsWithProgress) {
    const testing::TestFolder folder(L"post");
    // The archive is two write pieces plus 10000 bytes, so the multipart body is written in at
    // least three pieces and several percentages are reported.
    const std::string archive = testing_support::PackageBytes(2 * framework::kHttpWritePiece + 10000, 3);
    testing::WriteWholeFile(folder.path() + L"\\BugReport.zip", archive);
    auto connection = Open(Site(testing::HttpPort(), "bugs"));
    THTTPResponse response;

    SetRequestPage(*connection, "login.php", THTTPMethod::PostUrlEncoded);
    AddFormField(*connection, "user name", "me & you");
    ASSERT_TRUE(HTTPSendRequest(*connection, response, false)) << response.ErrorText;
    // Names, values and the "&" inside a value are encoded, while the "=" between them is not.
    EXPECT_EQ(RecordedRequests(L"http").back().body, "user%20name=me%20%26%20you");

    SetRequestPage(*connection, "report.php", THTTPMethod::PostMultipart);
    AddFormField(*connection, "summary", "[v1.0 - 1]: EAccessViolation (A1B2)");
    connection->Files.push_back("file=" + folder.Cp936(L"BugReport.zip"));
    // Clearing the list leaves only the reports of the multipart request to check.
    connection->progress.clear();
    ASSERT_TRUE(HTTPSendRequest(*connection, response, true)) << response.ErrorText;
    const testing::RecordedRequest posted = RecordedRequests(L"http").back();
    // The Content-Type header carries the boundary, which starts with the 27 dashes
    // CreateMultipartBoundary produces.
    EXPECT_THAT(posted.description, HasSubstr("multipart/form-data; boundary=---------------------------"));
    EXPECT_THAT(posted.body, HasSubstr("name=\"summary\";\r\n\r\n[v1.0 - 1]: EAccessViolation (A1B2)\r\n"));
    EXPECT_THAT(posted.body, HasSubstr("filename=\"BugReport.zip\";\r\nContent-Type: application/octet-stream\r\n\r\n" +
                                       archive + "\r\n"));
    // Sending climbs to 100, then the answer is read and the request is sent.
    ASSERT_GE(connection->progress.size(), 4u);
    // The first report is the first piece as a rounded percentage of the whole body. For a body
    // three pieces long, round(100 / 3) gives 33.
    const int firstPiece = static_cast<int>(std::round(framework::kHttpWritePiece * 100.0 / posted.body.size()));
    EXPECT_EQ(connection->progress.front(), std::make_pair(int(hpsSending), firstPiece));
    EXPECT_EQ(connection->progress.back(), std::make_pair(int(hpsSent), 0));
    // No sending report may exceed 100, whatever the rounding of the last piece.
    for (const auto& [state, value] : connection->progress) {
        if (state == hpsSending) {
            EXPECT_LE(value, 100);
        }
    }
}

// Each redirect is followed with a GET that has no body, even after a POST, and a Refresh header
// is followed like a 302. Body collects the text of every page on the way, so three hops give
// "moved" three times before the final page.
TEST(HTTPConnectionTest, FollowsRedirectsWithAnEmptyGet) {
    const struct {
        const char* name;
        std::string page;
        const char* finalPath;
        const char* finalPage;
        const char* body;  // the pages that redirected first
    } cases[] = {
        {"302 after a post", "redirect/1/landing/view.php?id=5", "/landing/view.php?id=5", "view.php",
         "moved<html>stored</html>"},
        {"three hops", "redirect/3/done.php", "/done.php", "done.php", "movedmovedmoved<html>stored</html>"},
        {"refresh header", "refresh/after/refresh.php", "/after/refresh.php", "refresh.php",
         "<html>wait</html><html>stored</html>"},
    };
    for (const auto& c : cases) {
        auto connection = Open(Site(testing::HttpPort()));
        SetRequestPage(*connection, c.page, THTTPMethod::PostUrlEncoded);
        AddFormField(*connection, "a", "1");
        THTTPResponse response;
        ASSERT_TRUE(HTTPSendRequest(*connection, response, false)) << c.name << ": " << response.ErrorText;
        EXPECT_EQ(response.Page, c.finalPage) << c.name;
        EXPECT_EQ(response.Body, c.body) << c.name;
        const testing::RecordedRequest last = RecordedRequests(L"http").back();
        EXPECT_THAT(last.description, HasSubstr(std::string("\"method\": \"GET\", \"path\": \"") + c.finalPath + "\""))
            << c.name;
        // The final request carries no body, even though the first one was a POST.
        EXPECT_EQ(last.body, "") << c.name;
    }
}

// The first request carries the address's credentials as a Basic header. After the redirect to the
// second recorder's port, the request arrives there without any Authorization header.
TEST(HTTPConnectionTest, ARedirectToAnotherSiteGoesThereWithoutTheCredentials) {
    auto connection = Open(BuildURL("http://127.0.0.1/", "me", "secret", std::to_string(testing::HttpPort())));
    SetRequestPage(*connection, "redirect-to/" + std::to_string(testing::Http2Port()) + "/elsewhere.php",
                   THTTPMethod::Get);
    THTTPResponse response;
    ASSERT_TRUE(HTTPSendRequest(*connection, response, false)) << response.ErrorText;
    EXPECT_EQ(response.Page, "elsewhere.php");
    EXPECT_THAT(RecordedRequests(L"http").back().description, HasSubstr("Basic bWU6c2VjcmV0"));
    const testing::RecordedRequest there = RecordedRequests(L"http2").back();
    EXPECT_THAT(there.description, HasSubstr("\"path\": \"/elsewhere.php\""));
    EXPECT_THAT(there.description, Not(HasSubstr("Authorization")));
}

// The request goes to the second site and then returns to the first port, arriving as /back.php.
// The second site never receives the credentials.
TEST(HTTPConnectionTest, ARedirectBackToTheFirstSiteGoesThere) {
    auto connection = Open(BuildURL("http://127.0.0.1/", "me", "secret", std::to_string(testing::HttpPort())));
    SetRequestPage(*connection,
                   "redirect-to/" + std::to_string(testing::Http2Port()) + "/redirect-to/" +
                       std::to_string(testing::HttpPort()) + "/back.php",
                   THTTPMethod::Get);
    THTTPResponse response;
    ASSERT_TRUE(HTTPSendRequest(*connection, response, false)) << response.ErrorText;
    EXPECT_EQ(response.Page, "back.php");
    EXPECT_THAT(RecordedRequests(L"http").back().description, HasSubstr("\"path\": \"/back.php\""));
    EXPECT_THAT(RecordedRequests(L"http2").back().description, Not(HasSubstr("Authorization")));
}

// HTTPSendRequest returns false and fills ErrorText instead of throwing. Each failure must end
// within 15 seconds under the 3000 ms time-out set by Open: a redirect loop on one site or between
// two, a stalled server, and a closed port.
TEST(HTTPConnectionTest, FailuresAreReportedNotThrown) {
    const struct {
        const char* name;
        std::string url;
        std::string page;
        const char* text;
    } cases[] = {
        {"redirect loop", Site(testing::HttpPort()), "redirect-loop", "Too many redirects"},
        {"redirect loop between two sites", Site(testing::HttpPort()),
         "ping-pong/" + std::to_string(testing::Http2Port()), "Too many redirects"},
        {"stalled server", Site(testing::HttpPort()), "stall", "The request has timed out."},
        {"closed port", Site(testing::ClosedPort()), "x.php", "The attempt to connect to the server failed."},
    };
    for (const auto& c : cases) {
        auto connection = Open(c.url);
        SetRequestPage(*connection, c.page, THTTPMethod::Get);
        THTTPResponse response;
        const DWORD start = GetTickCount();
        EXPECT_FALSE(HTTPSendRequest(*connection, response, false)) << c.name;
        // ErrorCode is streamed so that a wrong text also shows which code came with it.
        EXPECT_THAT(response.ErrorText, HasSubstr(c.text)) << c.name << " " << response.ErrorCode;
        EXPECT_LT(GetTickCount() - start, 15000u) << c.name;
    }
}

// MaxAnswerSize bounds the body. An endless answer stops at 64 KiB with code 0 and a text naming
// the size. A trickle that never ends is cut by the 2000 ms time-out with WinINet's time-out code.
// Both must finish within 6 seconds and keep at most 64 KiB of body.
TEST(HTTPConnectionTest, AnAnswerThatNeverEndsIsCutBySizeOrTime) {
    const struct {
        const char* page;
        uint32_t errorCode;
        const char* text;
    } cases[] = {
        {"endless", 0, "The answer from 127.0.0.1 is longer than 65536 bytes."},
        {"trickle", ERROR_INTERNET_TIMEOUT, "The request has timed out."},
    };
    for (const auto& c : cases) {
        auto connection = Open(Site(testing::HttpPort()));
        connection->Timeout = 2000;
        connection->MaxAnswerSize = 64 * 1024;
        SetRequestPage(*connection, c.page, THTTPMethod::Get);
        THTTPResponse response;
        const DWORD start = GetTickCount();
        EXPECT_FALSE(HTTPSendRequest(*connection, response, false)) << c.page;
        EXPECT_LT(GetTickCount() - start, 6000u) << c.page;
        EXPECT_EQ(response.ErrorCode, c.errorCode) << c.page;
        EXPECT_EQ(response.ErrorText, c.text) << c.page;
        EXPECT_LE(response.Body.size(), 64u * 1024) << c.page;
    }
}

// Error statuses are answers, not failures: the call returns true with StatusCode and the page
// body set.
TEST(HTTPConnectionTest, StatusPagesComeBackAsResponses) {
    for (int status : {401, 404, 500}) {
        auto connection = Open(Site(testing::HttpPort()));
        SetRequestPage(*connection, "status/" + std::to_string(status), THTTPMethod::Get);
        THTTPResponse response;
        ASSERT_TRUE(HTTPSendRequest(*connection, response, false)) << status;
        EXPECT_EQ(response.StatusCode, status);
        EXPECT_EQ(response.Body, "<html>status " + std::to_string(status) + "</html>");
    }
}

// The page lies under /auth/me/secret, which matches the credentials in the address, and the form
// reaches the HTTPS recorder as "k=v".
TEST(HTTPConnectionTest, SendsBasicCredentialsAndHTTPS) {
    auto connection = Open(BuildURL("https://127.0.0.1/auth/me/secret", "me", "secret",
                                    std::to_string(testing::HttpsPort())));
    SetRequestPage(*connection, "page.php", THTTPMethod::PostUrlEncoded);
    AddFormField(*connection, "k", "v");
    THTTPResponse response;
    ASSERT_TRUE(HTTPSendRequest(*connection, response, false)) << response.ErrorText;
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_EQ(RecordedRequests(L"https").back().body, "k=v");
}

// A server whose certificate is not trusted, or not for its name, is refused
// before the request (and its credentials) goes out, with WinINet's text.
const struct CertificateCase {
    const char* name;
    // The port is a function called while the test runs, so it is read then and not when this
    // table is built.
    uint16_t (*port)();
    const wchar_t* recorder;
    uint32_t error;
    const char* text;
} kRefusedCertificates[] = {
    {"self-signed for another name", testing::HttpsUntrustedPort, L"https-untrusted", ERROR_INTERNET_INVALID_CA,
     "The function is unfamiliar with the Certificate Authority that generated the server's certificate."},
    {"trusted, for another name", testing::HttpsWrongNamePort, L"https-wrong-name",
     ERROR_INTERNET_SEC_CERT_CN_INVALID, "SSL certificate host name field is incorrect."},
};

// Each case uses an address with credentials. An empty recording for that server shows that no
// request reached it.
TEST(HTTPConnectionTest, ACertificateThatFailsItsChecksIsRefused) {
    for (const CertificateCase& c : kRefusedCertificates) {
        auto connection = Open(BuildURL("https://127.0.0.1/auth/me/secret", "me", "secret", std::to_string(c.port())));
        SetRequestPage(*connection, "page.php", THTTPMethod::PostUrlEncoded);
        AddFormField(*connection, "k", "v");
        THTTPResponse response;
        EXPECT_FALSE(HTTPSendRequest(*connection, response, false)) << c.name;
        EXPECT_EQ(response.ErrorCode, c.error) << c.name;
        EXPECT_EQ(response.ErrorText, c.text) << c.name;
        EXPECT_TRUE(RecordedRequests(c.recorder).empty()) << c.name;
    }
}

// Without proxy credentials the proxy's refusal is a failure, with 407 as ErrorCode and the
// proxy's status line in the text. With the credentials the request goes through, and the recorder
// sees the path under /via/.
TEST(HTTPConnectionTest, GoesThroughAProxyThatDemandsCredentials) {
    const std::string proxyPort = std::to_string(testing::ProxyPort());
    THTTPResponse response;
    {
        auto connection = Open(ProxiedSite("via"), BuildURL("127.0.0.1", "", "", proxyPort));
        SetRequestPage(*connection, "refused.php", THTTPMethod::Get);
        EXPECT_FALSE(HTTPSendRequest(*connection, response, false));
        EXPECT_EQ(response.ErrorCode, 407u);
        EXPECT_EQ(response.ErrorText, "The proxy refused the request: 407 Proxy Authentication Required");
    }
    {
        auto connection =
            Open(ProxiedSite("via"), BuildURL("127.0.0.1", testing::kProxyUser, testing::kProxyPassword, proxyPort));
        SetRequestPage(*connection, "proxied.php", THTTPMethod::Get);
        ASSERT_TRUE(HTTPSendRequest(*connection, response, false)) << response.ErrorText;
        EXPECT_EQ(response.StatusCode, 200);
        EXPECT_THAT(RecordedRequests(L"http").back().description, HasSubstr("/via/proxied.php"));
    }
}

// SetUp writes a 300000-byte report and a short log into the test folder and lists three files
// with the middle one missing. Every upload therefore covers a present binary file, an absent file
// and a present text file.
class UploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        report = testing_support::PackageBytes(300000, 7);
        log = "Exception log\r\n\xD6\xD0\xCE\xC4\r\n";
        testing::WriteWholeFile(folder.path() + L"\\BugReport.zip", report);
        testing::WriteWholeFile(folder.path() + L"\\Report.txt", log);
        paths = {folder.Cp936(L"BugReport.zip"), folder.Cp936(L"missing.png"), folder.Cp936(L"Report.txt")};
        names = {"BugReport.zip", "Screenshot.png", "Report.txt"};
    }
    // The fixture's files to `path` on `host`.
    TUploadRequest Upload(const std::string& host, const std::string& path, uint16_t port) const {
        TUploadRequest request;
        request.Host = host;
        request.Path = path;
        request.Port = port;
        request.FilePaths = paths;
        request.FileNames = names;
        return request;
    }

    testing::TestFolder folder{L"upload"};
    std::string report, log;
    std::vector<std::string> paths, names;
};

// The same request goes out over HTTP and HTTPS and must carry the same content in both: Basic
// credentials, the fields as parts and each present file as an el_upload_file_<index> part with
// its raw bytes. The missing second file gets no part at all.
TEST_F(UploadTest, HTTPAndHTTPSUploadsAreByteIdentical) {
    for (const bool secure : {false, true}) {
        std::vector<std::tuple<int, int64_t, int64_t>> progress;
        std::string error;
        const uint16_t port = secure ? testing::HttpsPort() : testing::HttpPort();
        TUploadRequest upload = Upload("127.0.0.1", "/status/201/upload", port);
        upload.UserName = "me";
        upload.Password = "pw";
        upload.Secure = secure;
        upload.Fields = {"ExceptionID=A1B2"};
        upload.Progress = [&](uint8_t state, int64_t total, int64_t done) { progress.emplace_back(state, total, done); };
        EXPECT_EQ(UploadFilesHTTP(upload, error), 0) << error;
        const testing::RecordedRequest posted = RecordedRequests(secure ? L"https" : L"http").back();
        EXPECT_THAT(posted.description, HasSubstr("Basic bWU6cHc="));
        EXPECT_THAT(posted.body, HasSubstr("name=\"el_upload_file_0\"; filename=\"BugReport.zip\";\r\n"
                                           "Content-Type: application/octet-stream\r\n\r\n" + report + "\r\n--"));
        EXPECT_THAT(posted.body, HasSubstr("name=\"el_upload_file_2\"; filename=\"Report.txt\";\r\n"
                                           "Content-Type: application/octet-stream\r\n\r\n" + log + "\r\n--"));
        EXPECT_THAT(posted.body, Not(HasSubstr("el_upload_file_1")));
        EXPECT_THAT(posted.body, HasSubstr("name=\"ExceptionID\";\r\n\r\nA1B2\r\n"));
        ASSERT_GE(progress.size(), 3u);
        EXPECT_EQ(std::get<0>(progress[0]), usStarting);
        EXPECT_EQ(std::get<0>(progress[1]), usConnected);
        // Progress starts with usStarting and usConnected and ends with usWritten, at a total and
        // a done count that both equal the body's size.
        EXPECT_EQ(progress.back(), std::make_tuple(int(usWritten), int64_t(posted.body.size()),
                                                   int64_t(posted.body.size())));
    }
}

// The upload refuses bad certificates as the connection does. It returns WinINet's code as the
// result, gives its text, and nothing reaches the server.
TEST_F(UploadTest, ACertificateThatFailsItsChecksIsRefused) {
    for (const CertificateCase& c : kRefusedCertificates) {
        std::string error;
        TUploadRequest upload = Upload("127.0.0.1", "/upload", c.port());
        upload.UserName = "me";
        upload.Password = "pw";
        upload.Secure = true;
        EXPECT_EQ(UploadFilesHTTP(upload, error), static_cast<int>(c.error)) << c.name;
        EXPECT_EQ(error, c.text) << c.name;
        EXPECT_TRUE(RecordedRequests(c.recorder).empty()) << c.name;
    }
}

// The result is 0 for any 2xx status and otherwise the status code itself, with the reason phrase
// as the error text. A 302 is returned as it is, without following the redirect.
TEST_F(UploadTest, AnyTwoHundredIsSuccessAndOtherStatusesAreErrors) {
    const struct {
        std::string path;
        int result;
        const char* text;
    } cases[] = {
        {"/status/200", 0, ""},
        {"/status/204", 0, ""},
        {"/status/404", 404, "Not Found"},
        {"/status/500", 500, "Internal Server Error"},
        {"/auth/me/other", 401, "Unauthorized"},
        {"/redirect/1/x", 302, "Found"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(UploadFilesHTTP(Upload("127.0.0.1", c.path, testing::HttpPort()), error), c.result) << c.path;
        EXPECT_EQ(error, c.text) << c.path;
    }
}

// The second proxy demands credentials. Without them the result is 407, and with Proxy.User and
// Proxy.Password the report reaches the recorder through the made-up host.
TEST_F(UploadTest, TheUploadProxyNeedsItsCredentials) {
    TUploadRequest upload = Upload(kProxiedHost, "/proxied", testing::HttpPort());
    upload.Proxy.Address = "127.0.0.2:" + std::to_string(testing::Proxy2Port());
    std::string error;
    EXPECT_EQ(UploadFilesHTTP(upload, error), 407);
    EXPECT_EQ(error, "Proxy Authentication Required");
    upload.Proxy.User = testing::kProxyUser;
    upload.Proxy.Password = testing::kProxyPassword;
    EXPECT_EQ(UploadFilesHTTP(upload, error), 0) << error;
    EXPECT_THAT(RecordedRequests(L"http").back().body, HasSubstr(report));
}

// A stalled server is cut by the 2000 ms Timeout with WinINet's time-out code, and a closed port
// gives the connect failure code. Only the stalled call lies inside the 15 second bound.
TEST_F(UploadTest, FailuresAreBoundedAndNamed) {
    std::string error;
    const DWORD start = GetTickCount();
    TUploadRequest stalled = Upload("127.0.0.1", "/stall", testing::HttpPort());
    stalled.Timeout = 2000;
    EXPECT_EQ(UploadFilesHTTP(stalled, error), ERROR_INTERNET_TIMEOUT);
    EXPECT_EQ(error, "The request has timed out.");
    EXPECT_LT(GetTickCount() - start, 15000u);
    EXPECT_EQ(UploadFilesHTTP(Upload("127.0.0.1", "/", testing::ClosedPort()), error), ERROR_INTERNET_CANNOT_CONNECT);
    EXPECT_EQ(error, "The attempt to connect to the server failed.");
}

TEST_F(UploadTest, FTPStoresTheExistingFilesByteForByte) {
    // Creates the server's incoming directory under the record path. If it already exists the call
    // fails, and that result is ignored.
    CreateDirectoryW(testing::RecordPath(L"ftp\\incoming").c_str(), nullptr);
    std::string error;
    int64_t lastDone = 0, total = 0;
    TUploadRequest upload = Upload("127.0.0.1", "incoming", testing::FtpPort());
    upload.UserName = testing::kFtpUser;
    upload.Password = testing::kFtpPassword;
    upload.Timeout = 5000;
    upload.Progress = [&](uint8_t, int64_t all, int64_t done) {
        total = all;
        lastDone = done;
    };
    // The FTP upload stores each present file under its name in the remote directory and leaves
    // Screenshot.png empty. Progress counts against the sum of the present files' sizes and ends
    // with done equal to that total.
    EXPECT_EQ(UploadFilesFTP(upload, error), 0) << error;
    EXPECT_EQ(testing::ReadRecord(L"ftp\\incoming\\BugReport.zip"), report);
    EXPECT_EQ(testing::ReadRecord(L"ftp\\incoming\\Report.txt"), log);
    EXPECT_EQ(testing::ReadRecord(L"ftp\\incoming\\Screenshot.png"), "");
    EXPECT_EQ(total, int64_t(report.size() + log.size()));
    EXPECT_EQ(lastDone, total);

    // With no path and a wrong password the login is refused, and the error carries the server's
    // 530 reply.
    upload.Path.clear();
    upload.Password = "wrong";
    upload.Progress = nullptr;
    EXPECT_NE(UploadFilesFTP(upload, error), 0);
    EXPECT_THAT(error, HasSubstr("530"));
    // The FTP server's refusal stays WinINet's last reply on this thread; a
    // later HTTP failure still gets its own text.
    EXPECT_EQ(UploadFilesHTTP(Upload("127.0.0.1", "/", testing::ClosedPort()), error), ERROR_INTERNET_CANNOT_CONNECT);
    EXPECT_EQ(error, "The attempt to connect to the server failed.");
    // A request with no files and no credentials returns 0.
    TUploadRequest nothing;
    nothing.Host = "127.0.0.1";
    nothing.Port = testing::FtpPort();
    EXPECT_EQ(UploadFilesFTP(nothing, error), 0);
}

}  // namespace
}  // namespace crashreport
