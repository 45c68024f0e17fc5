#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

// WinINet's errors as the reporter tells them. The web transport is the
// framework's WinINet clients (framework/WinInetHttpClient.h,
// framework/WinInetFtpClient.h), which throw; here their exceptions become
// the error code and the English text of a failed send, as the user sees it.
//
// HTTPS requests keep every certificate check of WinINet's: a server whose
// certificate is not trusted, not for its name, or out of date is refused
// before anything (credentials included) is sent, and the send fails with
// WinINet's text for it.
namespace crashreport {

// A failed exchange: its error code (WinINet's or the system's; 0 for a
// failure without one) and what it says, in code page 936: the server's own
// reply to a refused FTP call, else the table's text for the code, else the
// system's, and for a failure without a code the client's own words.
struct TWebFailure {
    uint32_t Code = 0;
    std::string Text;
};

// The failure that an exception of the web clients describes; nothing for
// any other exception, which is no failed exchange.
std::optional<TWebFailure> WebFailureOf(std::exception_ptr failure);

}  // namespace crashreport
