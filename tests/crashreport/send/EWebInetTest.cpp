// The failures of the web clients as the reporter tells them: the code and
// the English text of its table, the server's own reply to a refused FTP
// call, the client's own words for a failure without a code.
#include "crashreport/send/EWebInet.h"
#include "framework/CodePage.h"
#include "framework/Win32Error.h"
#include "framework/WinInetFtpClient.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

namespace crashreport {
namespace {

// Each case wraps one framework exception in an exception_ptr and fixes the code and text
// WebFailureOf must give it. A socket time-out code is mapped to the WinINet time-out code. A
// system error takes the system's text converted to code page 936. An FTP refusal keeps the
// server's reply as its text. Failures without a code keep their own message, and a redirect loop
// names only the path and query of the looping address.
TEST(WebFailureTest, EachClientFailureBecomesACodeAndItsText) {
    const struct {
        const char* name;
        std::exception_ptr failure;
        uint32_t code;
        std::string text;
    } cases[] = {
        {"broken off", std::make_exception_ptr(framework::HttpTransportError("x", ERROR_INTERNET_CANNOT_CONNECT)),
         ERROR_INTERNET_CANNOT_CONNECT, "The attempt to connect to the server failed."},
        {"socket time-out", std::make_exception_ptr(framework::HttpTransportError("x", WSAETIMEDOUT)),
         ERROR_INTERNET_TIMEOUT, "The request has timed out."},
        {"refused call", std::make_exception_ptr(framework::Win32Error("InternetCrackUrlW", "u", ERROR_INTERNET_INVALID_URL)),
         ERROR_INTERNET_INVALID_URL, "The URL is invalid."},
        {"system error", std::make_exception_ptr(framework::Win32Error("InternetOpenW", "s", ERROR_ACCESS_DENIED)),
         ERROR_ACCESS_DENIED, framework::Utf8ToCp936(framework::SystemErrorText(ERROR_ACCESS_DENIED))},
        {"FTP server's refusal",
         std::make_exception_ptr(framework::FtpError("FtpOpenFileW", "ftp://h/x", ERROR_INTERNET_EXTENDED_ERROR,
                                                     "550 Permission denied.\r\n")),
         ERROR_INTERNET_EXTENDED_ERROR, "550 Permission denied.\r\n"},
        {"FTP without a reply", std::make_exception_ptr(framework::FtpError("InternetConnectW", "ftp://h", 12014, "")),
         12014, "Password incorrect."},
        {"no code", std::make_exception_ptr(framework::HttpTransportError("The connection closed after 1 of 2 bytes", 0)),
         0, "The connection closed after 1 of 2 bytes"},
        // Texts in code page 936, like every text of the reporter.
        {"no code, Chinese", std::make_exception_ptr(framework::HttpTransportError("\xE7\xAD\x94\xE5\xA4\x8D", 0)), 0,
         "\xB4\xF0\xB8\xB4"},
        {"redirect loop",
         std::make_exception_ptr(framework::HttpRedirectLoop(8, "http://h:81/a", "http://h:81/redirect-loop?x=1")), 0,
         "Too many redirects from /redirect-loop?x=1."},
        {"answer too large", std::make_exception_ptr(framework::HttpAnswerTooLarge("127.0.0.1", 65536)), 0,
         "The answer from 127.0.0.1 is longer than 65536 bytes."},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE names the case in every failure inside this iteration, so the checks below
        // need no streamed message.
        SCOPED_TRACE(c.name);
        const std::optional<TWebFailure> failure = WebFailureOf(c.failure);
        // The ASSERT ends this case before the optional is dereferenced when it is empty.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->Code, c.code);
        EXPECT_EQ(failure->Text, c.text);
    }
    // An exception that is none of the exchange failures gives an empty optional rather than a
    // generic failure.
    EXPECT_FALSE(WebFailureOf(std::make_exception_ptr(std::runtime_error("not an exchange"))));
}

}  // namespace
}  // namespace crashreport
