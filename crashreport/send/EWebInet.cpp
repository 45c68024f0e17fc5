/*
 * Turns exceptions from the framework's WinINet clients into a numeric code and a code page 936
 * text that the reporter stores on a response. WebFailureOf rethrows the captured exception and
 * matches it against the framework's FTP, Win32, transport, redirect-loop and size-limit errors.
 * Codes go through WinInetCode, and their text comes from the table of WinINet messages, falling
 * back to the system's message text. An exception of any other type yields no failure, leaving the
 * caller to rethrow it.
 */
#include "crashreport/send/EWebInet.h"

#include "crashreport/core/EExceptionText.h"
#include "framework/CodePage.h"
#include "framework/Win32Error.h"
#include "framework/WinInetFtpClient.h"

#include <iterator>

namespace crashreport {
namespace {

struct ErrorText {
    uint32_t code;
    const char* text;
};

// Messages keyed by WinINet error code; codes absent here take the system's text.
constexpr ErrorText kErrorTexts[] = {
    {12002, "The request has timed out."},
    {12003, "An extended error was returned from the server."},
    {12004, "An internal error has occurred."},
    {12005, "The URL is invalid."},
    {12006, "The URL scheme could not be recognized, or is not supported."},
    {12007, "The server name could not be resolved."},
    {12013, "User name incorrect."},
    {12014, "Password incorrect."},
    {12015, "Log on request failed."},
    {12016, "The requested operation is invalid."},
    {12020, "The request cannot be made via a proxy."},
    {12028, "The requested item could not be located."},
    {12029, "The attempt to connect to the server failed."},
    {12030, "The connection with the server has been terminated."},
    {12031, "The connection with the server has been reset."},
    {12033, "The request to the proxy was invalid."},
    {12037, "SSL certificate date is bad."},
    {12038, "SSL certificate host name field is incorrect."},
    {12039, "The application is moving from a non-SSL to an SSL connection because of a redirect."},
    {12040, "The application is moving from an SSL to an non-SSL connection because of a redirect."},
    {12041, "The content is not entirely secure."},
    {12042, "The application is posting and attempting to change multiple lines of text on a server that is not "
            "secure."},
    {12043, "The application is posting data to a server that is not secure."},
    {12044, "The server is requesting client authentication."},
    {12045, "The function is unfamiliar with the Certificate Authority that generated the server's certificate."},
    {12052, "The data being submitted to an SSL connection is being redirected to a non-SSL connection."},
    {12055, "The SSL certificate contains errors."},
    {12111, "FTP session aborted."},
    {12112, "Passive mode is not available on the server."},
    {12133, "The end of the data has been reached."},
    {12150, "The requested header could not be located."},
    {12151, "The server did not return any headers."},
    {12152, "The server response could not be parsed."},
    {12153, "The supplied header is invalid."},
    {12160, "The HTTP request was not redirected."},
    {12161, "The HTTP cookie requires confirmation."},
    {12162, "The HTTP cookie was declined by the server."},
    {12163, "The Internet connection has been lost."},
    {12164, "The Web site or server indicated is unreachable."},
    {12165, "The designated proxy server cannot be reached."},
    {12166, "There was an error in the automatic proxy configuration script."},
    {12167, "The automatic proxy configuration script could not be downloaded."},
    {12168, "The redirection requires user confirmation."},
    {12169, "SSL certificate is invalid."},
    {12170, "SSL certificate was revoked."},
    {12171, "The function failed due to a security check."},
};
// Pins the table at 46 entries, so an entry dropped or added by accident stops the build.
static_assert(std::size(kErrorTexts) == 46);

// Wine's WinINet reports a receive time-out as the socket's WSAETIMEDOUT;
// it is WinINet's own ERROR_INTERNET_TIMEOUT here, as Windows reports it.
uint32_t WinInetCode(uint32_t code) { return code == WSAETIMEDOUT ? ERROR_INTERNET_TIMEOUT : code; }

// The text of WinINet error `code` in the reporter's table; '' for a code it
// does not hold.
std::string WinInetErrorTableText(uint32_t code) {
    // Linear search; the first entry with the code wins.
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) return entry.text;
    }
    return {};
}

std::string CodeText(uint32_t code) {
    std::string text = WinInetErrorTableText(code);
    // The system's text is converted from UTF-8 so that every text returned is code page 936.
    return text.empty() ? framework::Utf8ToCp936(framework::SystemErrorText(code)) : text;
}

// The path of `url` and what follows it, as the reporter names a page.
std::string PathOf(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return path == std::string::npos ? "/" : url.substr(path);
}

}  // namespace

std::optional<TWebFailure> WebFailureOf(std::exception_ptr failure) {
    try {
        // Handlers are tried in the order written, so the first type that matches decides the code
        // and text.
        std::rethrow_exception(failure);
    } catch (const framework::FtpError& error) {
        const uint32_t code = WinInetCode(error.code());
        // The FTP server's own reply, converted to code page 936, is preferred; the code's text is
        // used only when the server gave none.
        return TWebFailure{code, error.ServerReply().empty() ? CodeText(code)
                                                             : framework::Utf8ToCp936(error.ServerReply())};
    } catch (const framework::Win32Error& error) {
        const uint32_t code = WinInetCode(error.code());
        return TWebFailure{code, CodeText(code)};
    } catch (const framework::HttpTransportError& error) {
        // A transport error without a code reports 0 with the exception's own message.
        if (error.Code() == 0) return TWebFailure{0, ExceptionTextCp936(error)};
        const uint32_t code = WinInetCode(error.Code());
        return TWebFailure{code, CodeText(code)};
    } catch (const framework::HttpRedirectLoop& error) {
        // Redirect loops and oversized answers have no WinINet code, so they report 0 with a text
        // of their own.
        return TWebFailure{0, "Too many redirects from " + PathOf(error.LastUrl()) + "."};
    } catch (const framework::HttpAnswerTooLarge& error) {
        return TWebFailure{0, ExceptionTextCp936(error)};
    } catch (...) {
        // Not a web failure: the caller rethrows it.
        return std::nullopt;
    }
}

}  // namespace crashreport
