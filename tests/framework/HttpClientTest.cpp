/*
 * Exercises WinInetHttpClient against a local nginx and a fault server. The fault server can be
 * told, per path, to answer with a status, redirect, drop, stall, throttle or altered headers, and
 * it logs each request it gets. RecordingSink stands in for the body consumer: Begin gets the
 * response head, and Write gets each chunk and can stop the transfer. Each test resets the fault
 * server first. The tests cover ranges, request lines, error statuses, redirects, progress events,
 * dropped and silent connections, size and time limits, If-Range validators and head fields.
 */
#include "framework/HttpClient.h"
#include "framework/Win32Error.h"
#include "framework/WinInetHttpClient.h"
#include "tests/support/TestServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace framework {
namespace {

using testing_support::FaultServer;
using testing_support::FaultServerUrl;
using testing_support::NginxUrl;
using testing_support::PackageBytes;
using testing_support::ServeFile;

// Counts Begin calls and keeps the head, then appends each chunk to body. Write returns false once
// body holds stopAfter bytes or more, which ends the transfer; the default maximum never stops it.
class RecordingSink : public HttpBodySink {
public:
    void Begin(const HttpResponse& response) override {
        ++begun;
        head = response;
    }
    bool Write(std::span<const std::byte> bytes) override {
        body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return body.size() < stopAfter;
    }

    int begun = 0;
    HttpResponse head;
    std::string body;
    size_t stopAfter = std::numeric_limits<size_t>::max();
};

class HttpClientTest : public ::testing::Test {
protected:
    // Without this, faults set by one test would apply to the next test's requests.
    void SetUp() override { FaultServer::Reset(); }
};

TEST_F(HttpClientTest, HeadNamesTheLengthAndGetDeliversTheRequestedRange) {
    const std::string bytes = PackageBytes(3000000, 1);
    ServeFile("/http/big.bin", bytes);
    WinInetHttpClient client;
    const HttpResponse head = client.Head(NginxUrl() + "/http/big.bin");
    EXPECT_EQ(head.StatusCode, 200);
    EXPECT_EQ(head.StatusLine, "HTTP/1.1 200 OK");
    // On a HEAD, ContentLength is the whole file's size.
    EXPECT_EQ(head.ContentLength, 3000000);

    // Range is given without the "bytes=" unit. 1000-524288 is 524288 - 1000 + 1 = 523289 bytes. A
    // last byte past the end is cut to 2999999, leaving 1000 bytes, and an open end runs to the
    // last byte. With no range the answer is a 200 with no Content-Range.
    const struct {
        const char* range;
        int status;
        size_t first;
        size_t length;
        const char* contentRange;
    } cases[] = {
        {"", 200, 0, 3000000, ""},
        {"0-0", 206, 0, 1, "bytes 0-0/3000000"},
        {"1000-524288", 206, 1000, 523289, "bytes 1000-524288/3000000"},
        {"2999000-3000000", 206, 2999000, 1000, "bytes 2999000-2999999/3000000"},
        {"2999999-", 206, 2999999, 1, "bytes 2999999-2999999/3000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        client.Range = c.range;
        RecordingSink sink;
        const HttpResponse response = client.Get(NginxUrl() + "/http/big.bin", sink);
        EXPECT_EQ(response.StatusCode, c.status);
        EXPECT_EQ(response.ContentRange, c.contentRange);
        // On a 206, ContentLength is the length of the part, not of the file.
        EXPECT_EQ(response.ContentLength, static_cast<int64_t>(c.length));
        // Begin runs once per GET, before any body.
        EXPECT_EQ(sink.begun, 1);
        EXPECT_EQ(sink.head.StatusCode, c.status);
        EXPECT_TRUE(sink.body == bytes.substr(c.first, c.length));
    }
}

TEST_F(HttpClientTest, SpeaksHttp11AndSendsThePathAsWritten) {
    ServeFile("/http/small.bin", PackageBytes(100, 2));
    WinInetHttpClient client;
    client.Range = "5-9";
    RecordingSink sink;
    // The doubled slash must reach the server unchanged.
    client.Get(FaultServerUrl() + "//http/small.bin", sink);
    client.Range.clear();
    client.Head(FaultServerUrl() + "//http/small.bin");
    // Each log line holds the method, path, version and Range header, or "-" when no Range was
    // sent. Clearing Range leaves the HEAD without one.
    const std::vector<std::string> expected = {"GET //http/small.bin HTTP/1.1 bytes=5-9",
                                               "HEAD //http/small.bin HTTP/1.1 -"};
    EXPECT_EQ(FaultServer::Log(), expected);
}

TEST_F(HttpClientTest, AnErrorStatusThrowsItsStatusLineBeforeAnyBody) {
    ServeFile("/http/status.bin", PackageBytes(100, 3));
    const struct {
        const char* name;
        std::string url;
        const char* status;
        const char* statusLine;
    } cases[] = {
        {"404 from the fault server", FaultServerUrl() + "/http/status.bin", "404", "HTTP/1.1 404 Not Found"},
        {"500 from the fault server", FaultServerUrl() + "/http/status.bin", "500",
         "HTTP/1.1 500 Internal Server Error"},
        {"missing file on nginx", NginxUrl() + "/http/missing.bin", nullptr, "HTTP/1.1 404 Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null status leaves the fault server alone; nginx answers the missing file with its own
        // 404.
        if (c.status) FaultServer::SetFault("/http/status.bin", "status", c.status);
        WinInetHttpClient client;
        RecordingSink sink;
        try {
            client.Get(c.url, sink);
            ADD_FAILURE() << "GET succeeded";
        } catch (const HttpError& error) {
            EXPECT_STREQ(error.what(), c.statusLine);
        }
        // The error comes before Begin, so the sink never sees a head or a body.
        EXPECT_EQ(sink.begun, 0);
        try {
            client.Head(c.url);
            ADD_FAILURE() << "HEAD succeeded";
        } catch (const HttpError& error) {
            EXPECT_STREQ(error.what(), c.statusLine);
        }
    }
}

TEST_F(HttpClientTest, FollowsRedirectsOnlyWhenAskedTo) {
    const std::string bytes = PackageBytes(5000, 4);
    ServeFile("/http/target.bin", bytes);
    FaultServer::SetFault("/http/moved.bin", "redirect", "/http/target.bin");
    WinInetHttpClient client;
    RecordingSink refused;
    try {
        client.Get(FaultServerUrl() + "/http/moved.bin", refused);
        ADD_FAILURE() << "the redirect was followed";
    } catch (const HttpError& error) {
        // By default the 302 is an error carrying its status.
        EXPECT_EQ(error.StatusCode(), 302);
    }
    client.Redirects = HttpRedirects::Follow;
    RecordingSink followed;
    // With Follow, the answer is the target's: a 200 and its whole body.
    EXPECT_EQ(client.Get(FaultServerUrl() + "/http/moved.bin", followed).StatusCode, 200);
    EXPECT_TRUE(followed.body == bytes);
}

TEST_F(HttpClientTest, WorkEventsFollowTheBody) {
    ServeFile("/http/work.bin", PackageBytes(2000000, 5));
    WinInetHttpClient client;
    std::vector<int64_t> begins;
    std::vector<int64_t> counts;
    client.OnWorkBegin = [&](int64_t max) { begins.push_back(max); };
    client.OnWork = [&](int64_t count) { counts.push_back(count); };
    RecordingSink sink;
    client.Get(NginxUrl() + "/http/work.bin", sink);
    // OnWorkBegin fires once with the body's length. OnWork gives running totals, at least two of
    // them, never decreasing and ending at the full length.
    EXPECT_EQ(begins, std::vector<int64_t>{2000000});
    ASSERT_GE(counts.size(), 2u);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.back(), 2000000);
    client.Head(NginxUrl() + "/http/work.bin");
    EXPECT_EQ(begins.size(), 1u) << "a HEAD has no body to work on";
}

TEST_F(HttpClientTest, ADroppedConnectionDeliversWhatArrivedThenThrows) {
    const std::string bytes = PackageBytes(300000, 6);
    ServeFile("/http/drop.bin", bytes);
    // The fault server closes the connection after 100000 of the 300000 bytes.
    FaultServer::SetFault("/http/drop.bin", "drop", "100000");
    WinInetHttpClient client;
    RecordingSink sink;
    try {
        client.Get(FaultServerUrl() + "/http/drop.bin", sink);
        ADD_FAILURE() << "a cut-off body passed as whole";
    } catch (const HttpTransportError& error) {
        EXPECT_NE(std::string(error.what()).find("closed after 100000 of 300000 bytes"), std::string::npos)
            << error.what();
    }
    // The bytes that did arrive reach the sink before the throw.
    EXPECT_TRUE(sink.body == bytes.substr(0, 100000));
}

TEST_F(HttpClientTest, ASinkCanEndTheTransferAndTheClientCarriesOn) {
    const std::string bytes = PackageBytes(3000000, 7);
    ServeFile("/http/stop.bin", bytes);
    WinInetHttpClient client;
    RecordingSink stopped;
    // With a limit of 1, Write returns false after the first chunk.
    stopped.stopAfter = 1;
    // Ending early is no error: Get returns normally, and the sink holds a prefix of the body.
    client.Get(NginxUrl() + "/http/stop.bin", stopped);
    EXPECT_GT(stopped.body.size(), 0u);
    EXPECT_LT(stopped.body.size(), bytes.size());
    EXPECT_TRUE(stopped.body == bytes.substr(0, stopped.body.size()));

    // The same client then serves a ranged request, so the cut-off transfer left nothing behind.
    client.Range = "100-199";
    RecordingSink next;
    client.Get(NginxUrl() + "/http/stop.bin", next);
    EXPECT_TRUE(next.body == bytes.substr(100, 100));
}

TEST_F(HttpClientTest, AFailedConnectionNamesTheCallAndTheUrl) {
    WinInetHttpClient client;
    const std::string url = testing_support::ClosedPortUrl() + "/nothing";
    try {
        client.Head(url);
        ADD_FAILURE() << "a closed port answered";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.Code(), static_cast<uint32_t>(ERROR_INTERNET_CANNOT_CONNECT));
        // The message names the WinINet call that failed and the full URL.
        EXPECT_NE(std::string(error.what()).find("HttpSendRequestW failed for " + url), std::string::npos)
            << error.what();
    }
}

TEST_F(HttpClientTest, ARedirectLoopEndsAfterMaxRedirects) {
    // The path redirects to itself, so following it never ends on its own.
    FaultServer::SetFault("/http/loop.bin", "redirect", "/http/loop.bin");
    WinInetHttpClient client;
    client.Redirects = HttpRedirects::Follow;
    RecordingSink sink;
    const std::string url = FaultServerUrl() + "/http/loop.bin";
    try {
        client.Get(url, sink);
        ADD_FAILURE() << "the loop ended in an answer";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), ("More than 5 redirects from " + url).c_str());
    }
    // Six requests reach the server: the first and five redirected ones.
    EXPECT_EQ(FaultServer::Log().size(), 6u);
    EXPECT_EQ(sink.begun, 0);
}

TEST_F(HttpClientTest, EveryWaitForTheServerEndsWithinItsTimeOut) {
    const std::string bytes = PackageBytes(300000, 8);
    ServeFile("/http/stall.bin", bytes);
    const struct {
        const char* mode;
        size_t bytesBeforeSilence;
    } cases[] = {{"stall", 0}, {"stall-body", 100000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Reset inside the loop, so the first case's mode is gone before the second sets its own.
        FaultServer::Reset();
        // The fault server is told how many bytes to send before it falls silent: none, or 100000.
        FaultServer::SetFault("/http/stall.bin", c.mode, std::to_string(c.bytesBeforeSilence));
        WinInetHttpClient client;
        // Each of the three time-outs is 1000 ms. The 5000 ms bound below shows that no wait runs
        // on without limit.
        client.Timeouts = {1000, 1000, 1000};
        RecordingSink sink;
        const ULONGLONG started = GetTickCount64();
        EXPECT_THROW(client.Get(FaultServerUrl() + "/http/stall.bin", sink), HttpTransportError);
        EXPECT_LT(GetTickCount64() - started, 5000u);
        // The read under way when the time ran out loses what it held.
        EXPECT_LE(sink.body.size(), c.bytesBeforeSilence);
        // Whatever arrived must be an unaltered prefix of the file.
        EXPECT_TRUE(sink.body == bytes.substr(0, sink.body.size()));
    }
}

TEST_F(HttpClientTest, AnAnswerIsCutAtItsSizeLimitOrItsDeadline) {
    const std::string bytes = PackageBytes(300000, 11);
    ServeFile("/http/long.bin", bytes);
    // The throttle is set on the fault server, which the deadline case uses; the size case goes to
    // nginx.
    FaultServer::SetFault("/http/long.bin", "throttle", "40000");
    const struct {
        const char* name;
        std::string url;
        int64_t maxAnswerBytes;
        uint32_t deadlineMs;
        const char* error;
    } cases[] = {
        {"larger than allowed", NginxUrl() + "/http/long.bin", 100000, 0,
         "The answer from 127.0.0.1 is longer than 100000 bytes."},
        {"slower than its deadline", FaultServerUrl() + "/http/long.bin", 0, 1000,
         "did not arrive whole within 1000 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WinInetHttpClient client;
        // Each case sets one limit and leaves the other at 0.
        client.MaxAnswerBytes = c.maxAnswerBytes;
        client.AnswerDeadlineMs = c.deadlineMs;
        RecordingSink sink;
        const ULONGLONG started = GetTickCount64();
        try {
            client.Get(c.url, sink);
            ADD_FAILURE() << "the whole answer was read";
        } catch (const HttpAnswerTooLarge& error) {
            EXPECT_STREQ(error.what(), c.error);
        } catch (const HttpTransportError& error) {
            EXPECT_EQ(error.Code(), static_cast<uint32_t>(ERROR_INTERNET_TIMEOUT));
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
        // Both limits must cut the answer off well before it would end.
        EXPECT_LT(GetTickCount64() - started, 4000u);
        // No more than the 100000-byte limit reaches the sink, and what does is a prefix of the
        // file.
        EXPECT_LE(sink.body.size(), 100000u);
        EXPECT_TRUE(sink.body == bytes.substr(0, sink.body.size()));
    }
}

TEST_F(HttpClientTest, AnswersNameTheirValidatorsAndIfRangeKeepsTheRangeOnlyForTheSameVersion) {
    const std::string bytes = PackageBytes(5000, 9);
    ServeFile("/http/valid.bin", bytes);
    for (const std::string& server : {FaultServerUrl(), NginxUrl()}) {
        SCOPED_TRACE(server);
        WinInetHttpClient client;
        const HttpResponse head = client.Head(server + "/http/valid.bin");
        // Both servers send a quoted, strong ETag and a Last-Modified date in GMT.
        ASSERT_TRUE(head.ETag.starts_with("\"")) << head.ETag;
        EXPECT_TRUE(head.LastModified.ends_with(" GMT")) << head.LastModified;
        // ValidatorOf prefers a strong ETag when there is one.
        EXPECT_EQ(ValidatorOf(head), head.ETag);
        client.Range = "10-19";
        const struct {
            std::string validator;
            int status;
            std::string body;
        } cases[] = {{head.ETag, 206, bytes.substr(10, 10)},
                     {head.LastModified, 206, bytes.substr(10, 10)},
                     {"\"another\"", 200, bytes}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.validator);
            // If-Range with the current ETag or date keeps the range (a 206 with bytes 10 to 19).
            // Any other value gets the whole file with a 200.
            client.IfRange = c.validator;
            RecordingSink sink;
            EXPECT_EQ(client.Get(server + "/http/valid.bin", sink).StatusCode, c.status);
            EXPECT_TRUE(sink.body == c.body);
        }
    }
    // Built by hand, since both servers send strong ETags.
    HttpResponse weak;
    weak.ETag = "W/\"1\"";
    weak.LastModified = "Sat, 01 Jan 2000 00:00:00 GMT";
    EXPECT_EQ(ValidatorOf(weak), weak.LastModified) << "a weak ETag cannot validate a range";
}

TEST_F(HttpClientTest, TheHeadNamesTheContentTypeCodingAndRetryAfter) {
    ServeFile("/http/coded.bin", PackageBytes(5000, 10));
    WinInetHttpClient client;
    client.Range = "0-99";
    FaultServer::SetFault("/http/coded.bin", "gzip", "0", 1);
    RecordingSink coded;
    // The head reports the Content-Encoding the fault server sets, here gzip.
    EXPECT_EQ(client.Get(FaultServerUrl() + "/http/coded.bin", coded).ContentEncoding, "gzip");
    FaultServer::SetFault("/http/coded.bin", "portal", "0", 1);
    RecordingSink portal;
    EXPECT_EQ(client.Get(FaultServerUrl() + "/http/coded.bin", portal).ContentType, "text/html");
    FaultServer::SetFault("/http/coded.bin", "busy", "7", 1);
    RecordingSink busy;
    try {
        client.Get(FaultServerUrl() + "/http/coded.bin", busy);
        ADD_FAILURE() << "503 passed";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.StatusCode(), 503);
        // The HttpError carries the whole response head, so a caller can read Retry-After, here
        // "7", as the server sent it.
        EXPECT_EQ(error.Response().RetryAfter, "7");
    }
}

}  // namespace
}  // namespace framework
