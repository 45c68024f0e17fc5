#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tools {

// The inverse of the installer's Decrypt: enciphers 8-bit bytes with the
// rolling key and writes them as symbols of the code table.
std::string EncipherBytes(std::string_view plain, uint16_t key);
std::string EncodeText(std::string_view bytes);
std::string Encrypt(std::string_view plain, uint16_t key);

// Values by element name, UTF-8, as read from "name=value" lines. Blank
// lines and lines starting with '#' are skipped; throws on an unknown name,
// a repeated name or a line without '='.
std::map<std::string, std::string> ParseValueLines(std::string_view utf8);

// The configuration document (UTF-8, CR LF, tab-indented): the first 22
// values enciphered from code page 936 with the configuration key, the last
// four as plain text. Missing values are empty. Throws when a value holds a
// character code page 936 cannot carry.
std::string BuildAppInfoDocument(const std::map<std::string, std::string>& values);

}  // namespace tools
