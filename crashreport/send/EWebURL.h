#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// URLs of the web transport as the report sender writes them: the port
// always at the very end ("http://u:p@host/path/:8080/" is how BuildURL
// carries a port behind a path), credentials after the scheme.
namespace crashreport {

struct TURLParts {
    std::string Scheme, UserName, Password, Host, Path;
    uint16_t Port = 0;
};

// Splits `url`; false only when a port text is not a number of 0..65535.
//   1. Trimmed, "/" appended when it does not end with one.
//   2. A port is recognised only at the very end: digits after a ":" just
//      before the final "/".
//   3. Cut in turn at "://" (Scheme), ":" (UserName), "@" (Password) and
//      "/" (Host); an absent separator leaves its part empty. Scheme and
//      Host must be made of "-", ".", digits and ASCII letters, or they stay
//      empty and nothing is cut.
//   4. Path is the rest without its final "/".
bool ParseURL(std::string_view url, TURLParts& parts);

struct TURLPath {
    std::string Directory;  // up to and including the last "/" before any "?"
    std::string Page;       // after that "/", before the "?"
    std::string Query;      // from the first "?" on, the "?" included
};
TURLPath SplitURLPath(std::string_view url);

// Digits and ASCII letters stay; every other byte is "%XX" (upper case).
std::string URLEncode(std::string_view text);

// `url` with ":" + port at its end (unless the port text is empty or "0")
// and "user:password@" after "://" (or in front) when either is set.
std::string BuildURL(std::string_view url, std::string_view userName, std::string_view password,
                     std::string_view portText);

}  // namespace crashreport
