#pragma once

#include <string>
#include <string_view>

namespace framework {

inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 with the standard alphabet of RFC 4648, padded, without line
// breaks: how HTTP's Basic authorization and MIME carry bytes as text.
std::string Base64Encode(std::string_view bytes);

}  // namespace framework
