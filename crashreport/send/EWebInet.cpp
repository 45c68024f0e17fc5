#include "crashreport/send/EWebInet.h"

#include <iterator>

namespace crashreport {
namespace {

struct ErrorText {
    uint32_t code;
    const char* text;
};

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
static_assert(std::size(kErrorTexts) == 46);

template <typename Function>
bool Bind(HMODULE library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return function != nullptr;
}

}  // namespace

TWinInet::TWinInet() : library_(LoadLibraryA("wininet.dll")) {
    if (!library_) return;
    const HMODULE m = library_.get();
    loaded_ = Bind(m, InternetOpenA, "InternetOpenA") & Bind(m, InternetConnectA, "InternetConnectA") &
              Bind(m, HttpOpenRequestA, "HttpOpenRequestA") &
              Bind(m, HttpAddRequestHeadersA, "HttpAddRequestHeadersA") &
              Bind(m, HttpSendRequestA, "HttpSendRequestA") & Bind(m, HttpSendRequestExA, "HttpSendRequestExA") &
              Bind(m, InternetWriteFile, "InternetWriteFile") & Bind(m, HttpEndRequestA, "HttpEndRequestA") &
              Bind(m, HttpQueryInfoA, "HttpQueryInfoA") & Bind(m, InternetCloseHandle, "InternetCloseHandle") &
              Bind(m, InternetQueryOptionA, "InternetQueryOptionA") &
              Bind(m, InternetSetOptionA, "InternetSetOptionA") & Bind(m, FtpOpenFileA, "FtpOpenFileA") &
              Bind(m, InternetGetLastResponseInfoA, "InternetGetLastResponseInfoA") &
              Bind(m, InternetOpenUrlA, "InternetOpenUrlA") & Bind(m, InternetReadFile, "InternetReadFile") &
              Bind(m, InternetGetConnectedState, "InternetGetConnectedState") &
              Bind(m, InternetQueryDataAvailable, "InternetQueryDataAvailable");
    if (!loaded_) library_.reset();
}

TWinInet::Handle& TWinInet::Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        Close();
        inet_ = other.inet_;
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

bool TWinInet::Handle::Close() {
    if (!handle_) return true;
    return inet_->InternetCloseHandle(std::exchange(handle_, nullptr)) != FALSE;
}

std::optional<std::string> TWinInet::QueryInfo(HINTERNET request, DWORD info) const {
    std::string value(11, '\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(value.size());
        if (HttpQueryInfoA(request, info, value.data(), &size, nullptr)) {
            value.resize(size);
            return value;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size < value.size()) return std::nullopt;
        value.assign(size + 1, '\0');
    }
}

void TWinInet::SetTimeouts(HINTERNET handle, uint32_t milliseconds) const {
    DWORD value = milliseconds;
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        // A WinINet without the option keeps its own default limit.
        InternetSetOptionA(handle, option, &value, sizeof(value));
    }
}

uint32_t LastWinInetError() {
    const DWORD code = GetLastError();
    return code == WSAETIMEDOUT ? ERROR_INTERNET_TIMEOUT : code;
}

uint32_t NoAnswerError(uint32_t sendStart, uint32_t timeout) {
    return GetTickCount() - sendStart >= timeout ? ERROR_INTERNET_TIMEOUT : ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

std::string WinInetErrorTableText(uint32_t code) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) return entry.text;
    }
    return {};
}

std::string GetWinInetErrorText(const TWinInet& inet, uint32_t code, bool serverAnswered) {
    if (inet.Loaded() && (serverAnswered || code == ERROR_INTERNET_EXTENDED_ERROR)) {
        char buffer[3000];
        DWORD error = 0;
        DWORD length = sizeof(buffer);
        if (inet.InternetGetLastResponseInfoA(&error, buffer, &length) && length > 0 && length < sizeof(buffer)) {
            return std::string(buffer, length);
        }
    }
    return WinInetErrorTableText(code);
}

}  // namespace crashreport
