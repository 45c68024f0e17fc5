#include "framework/HttpResponseHead.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(HttpResponseHeadTest, ReadsTheStatusLineOrRefusesIt) {
    const struct {
        const char* raw;
        bool valid;
        int status;
        const char* statusLine;
    } cases[] = {
        {"HTTP/1.1 206 Partial Content\r\n\r\n", true, 206, "HTTP/1.1 206 Partial Content"},
        // WinINet writes a blank where the reason phrase is missing.
        {"HTTP/1.1 200 \r\n\r\n", true, 200, "HTTP/1.1 200"},
        {"HTTP/1.0 503 Service  Unavailable\n\n", true, 503, "HTTP/1.0 503 Service  Unavailable"},
        {"HTTP/1.1 404", true, 404, "HTTP/1.1 404"},
        {"", false, 0, ""},
        {"HTTP/1.1\r\n\r\n", false, 0, ""},
        {"HTTP/1.1 20 OK\r\n\r\n", false, 0, ""},
        {"HTTP/1.1 2000 OK\r\n\r\n", false, 0, ""},
        {"HTTP/1.1 2x0 OK\r\n\r\n", false, 0, ""},
        {"Content-Length: 5\r\n\r\n", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const std::optional<HttpResponse> response = ParseResponseHead(c.raw);
        ASSERT_EQ(response.has_value(), c.valid);
        if (!response) continue;
        EXPECT_EQ(response->StatusCode, c.status);
        EXPECT_EQ(response->StatusLine, c.statusLine);
    }
}

TEST(HttpResponseHeadTest, TakesTheFirstOfEachHeaderWhateverItsCaseWithoutBlanks) {
    const std::optional<HttpResponse> response = ParseResponseHead(
        "HTTP/1.1 206 Partial Content\r\n"
        "Server: nginx\r\n"
        "content-type:\tapplication/zip \r\n"
        "Content-Length: 524289\r\n"
        "CONTENT-RANGE: bytes 0-524288/268435456\r\n"
        "Content-Range: bytes 1-2/3\r\n"
        "ETag: \"5f1e-10000000\"\r\n"
        "Last-Modified: Tue, 01 Apr 2014 08:00:00 GMT\r\n"
        "X-Content-Encoding: gzip\r\n"
        "Retry-After: 120\r\n"
        "a line without a colon\r\n"
        "\r\n");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->ContentLength, 524289);
    EXPECT_EQ(response->ContentRange, "bytes 0-524288/268435456");
    EXPECT_EQ(response->ContentType, "application/zip");
    EXPECT_EQ(response->ContentEncoding, "");
    EXPECT_EQ(response->ETag, "\"5f1e-10000000\"");
    EXPECT_EQ(response->LastModified, "Tue, 01 Apr 2014 08:00:00 GMT");
    EXPECT_EQ(response->RetryAfter, "120");
}

TEST(HttpResponseHeadTest, ALengthThatIsAbsentOrNoPlainNumberIsUnknown) {
    const struct {
        const char* header;
        int64_t length;
    } cases[] = {
        {"", -1},
        {"Content-Length: 0\r\n", 0},
        {"Content-Length: 8589934592\r\n", 8589934592},
        {"Content-Length: \r\n", -1},
        {"Content-Length: -5\r\n", -1},
        {"Content-Length: 12 34\r\n", -1},
        {"Content-Length: 1234567890123456789\r\n", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const std::optional<HttpResponse> response =
            ParseResponseHead(std::string("HTTP/1.1 200 OK\r\n") + c.header + "\r\n");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->ContentLength, c.length);
    }
}

}  // namespace
}  // namespace framework
