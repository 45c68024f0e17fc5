/*
 * Checks how the downloader judges a server's answers: answers to a byte-range request, answers to
 * a HEAD request, and Retry-After values. Each case builds a response with Answer and then changes
 * only the header under test, so a refusal can be traced to that one field. A refusal is expected
 * as a thrown BadAnswer, or as FileChanged when the version differs.
 */
#include "installer/PieceAnswer.h"

#include <gtest/gtest.h>

namespace installer {
namespace {

// Builds an answer that passes by default for the RemoteFile the tests use: the same ETag "v1" and
// a binary content type. A case passes -1 as the length where it wants no length.
framework::HttpResponse Answer(int status, const std::string& contentRange, int64_t length) {
    framework::HttpResponse answer;
    answer.StatusCode = status;
    answer.StatusLine = "HTTP/1.1 " + std::to_string(status);
    answer.ContentRange = contentRange;
    answer.ContentLength = length;
    answer.ContentType = "application/octet-stream";
    answer.ETag = "\"v1\"";
    return answer;
}

// Every case asks for bytes 100 to 199 of a 1000-byte file. A 206 passes when its Content-Range
// starts at 100, ends no later than 199 and names 1000 as the total, and a missing length is taken
// from the range. A 200 passes only as the whole 1000 bytes, starting at 0.
TEST(PieceAnswerTest, OnlyTheBytesAskedForOfTheSameVersionAndSizePass) {
    const RemoteFile file{1000, "\"v1\"", false};
    const struct {
        const char* name;
        framework::HttpResponse answer;
        int64_t start;   // -1: refused
        int64_t length;
        const char* refusal;  // how the message begins
    } cases[] = {
        {"the part asked for", Answer(206, "bytes 100-199/1000", 100), 100, 100, ""},
        {"less than asked", Answer(206, "bytes 100-149/1000", 50), 100, 50, ""},
        {"no length: the range says it", Answer(206, "bytes 100-199/1000", -1), 100, 100, ""},
        {"the whole file", Answer(200, "", 1000), 0, 1000, ""},
        {"another start", Answer(206, "bytes 101-199/1000", 99), -1, 0, "The answer to a request for the bytes from 100"},
        {"more than asked", Answer(206, "bytes 100-299/1000", 200), -1, 0, "The answer to a request"},
        {"another total", Answer(206, "bytes 100-199/2000", 100), -1, 0,
         "The server named the file's size as 1000 bytes, but its answer for the bytes from 100 names 2000"},
        {"no total", Answer(206, "bytes 100-199/*", 100), -1, 0, "The answer to a request"},
        {"no Content-Range", Answer(206, "", 100), -1, 0, "The answer to a request"},
        {"a length against the range", Answer(206, "bytes 100-199/1000", 0), -1, 0,
         "The answer for the bytes 100-199 names a length of 0 bytes"},
        {"the whole file of another size", Answer(200, "", 999), -1, 0,
         "The server sent the whole file with 999 bytes"},
        {"the whole file without a length", Answer(200, "", -1), -1, 0,
         "The server sent the whole file with no length"},
        {"204", Answer(204, "", 0), -1, 0, "The answer to a request for the bytes from 100 was \"HTTP/1.1 204\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // If a refused case does not throw, the start check fails because -1 is compared with
            // the returned start, so a missed refusal still shows.
            const AnswerBody body = CheckPieceAnswer(c.answer, 100, 199, file);
            EXPECT_EQ(c.start, body.start);
            EXPECT_EQ(c.length, body.length);
        } catch (const BadAnswer& refusal) {
            EXPECT_EQ(c.start, -1) << refusal.what();
            // Only the start of the message is compared, so the wording after it may change
            // without breaking the test.
            EXPECT_TRUE(std::string(refusal.what()).starts_with(c.refusal)) << refusal.what();
        }
    }
}

// A text/html page is refused, even in mixed case and with a charset parameter, unless the
// RemoteFile's third field is true.
TEST(PieceAnswerTest, APortalPageACodedBodyOrAnotherVersionIsRefused) {
    const RemoteFile file{1000, "\"v1\"", false};
    framework::HttpResponse page = Answer(200, "", 1000);
    page.ContentType = "Text/HTML; charset=utf-8";
    EXPECT_THROW(CheckPieceAnswer(page, 0, 524288, file), BadAnswer);
    EXPECT_EQ(CheckPieceAnswer(page, 0, 524288, RemoteFile{1000, "\"v1\"", true}).length, 1000)
        << "a package that is a web page comes as one";

    framework::HttpResponse coded = Answer(206, "bytes 0-99/1000", 30);
    coded.ContentEncoding = "gzip";
    EXPECT_THROW(CheckPieceAnswer(coded, 0, 99, file), BadAnswer);
    // identity counts as no coding. The length is set to 100 to match the range, since a length of
    // 30 would be refused on its own.
    coded.ContentEncoding = "identity";
    coded.ContentLength = 100;
    EXPECT_NO_THROW(CheckPieceAnswer(coded, 0, 99, file));

    framework::HttpResponse other = Answer(206, "bytes 0-99/1000", 100);
    other.ETag = "\"v2\"";
    EXPECT_THROW(CheckPieceAnswer(other, 0, 99, file), FileChanged);
    // Validators of different kinds cannot be compared: the Range check and
    // If-Range stand for them.
    EXPECT_NO_THROW(CheckPieceAnswer(other, 0, 99, RemoteFile{1000, "Sat, 01 Jan 2000 00:00:00 GMT", false}));
    EXPECT_NO_THROW(CheckPieceAnswer(other, 0, 99, RemoteFile{1000, "", false}));
}

TEST(PieceAnswerTest, AHeadNamesAPackageOnlyWithALengthAboveZero) {
    // 5368709120 is above what 32 bits hold, so the size must survive as 64 bits. The ETag is
    // taken as the validator even when Last-Modified is present.
    framework::HttpResponse head = Answer(200, "", 5368709120);
    head.LastModified = "Sat, 01 Jan 2000 00:00:00 GMT";
    const RemoteFile file = CheckHeadAnswer(head, "http://s/setup.zip", false);
    EXPECT_EQ(file.size, 5368709120);
    EXPECT_EQ(file.validator, "\"v1\"");
    head.ContentLength = 0;
    EXPECT_THROW(CheckHeadAnswer(head, "http://s/setup.zip", false), BadAnswer);
    head.ContentLength = -1;
    EXPECT_THROW(CheckHeadAnswer(head, "http://s/setup.zip", false), BadAnswer);
    head.ContentLength = 239;
    head.ContentType = "text/html";
    EXPECT_THROW(CheckHeadAnswer(head, "http://s/setup.zip", false), BadAnswer);
}

TEST(PieceAnswerTest, RetryAfterIsReadInSecondsOnly) {
    // Only a plain non-negative count of seconds is read. An empty value, an HTTP date, a negative
    // number or 99999999999 all give -1.
    EXPECT_EQ(RetryAfterSeconds("120"), 120);
    EXPECT_EQ(RetryAfterSeconds("0"), 0);
    EXPECT_EQ(RetryAfterSeconds(""), -1);
    EXPECT_EQ(RetryAfterSeconds("Fri, 31 Dec 1999 23:59:59 GMT"), -1);
    EXPECT_EQ(RetryAfterSeconds("-5"), -1);
    EXPECT_EQ(RetryAfterSeconds("99999999999"), -1);
    EXPECT_TRUE(IsWebPageName(L"index.HTML"));
    EXPECT_FALSE(IsWebPageName(L"setup.zip"));
}

}  // namespace
}  // namespace installer
