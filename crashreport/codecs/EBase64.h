#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Base64 with the standard alphabet of RFC 4648, padded, without line
// breaks (callers that need lines cut the text themselves).
namespace crashreport {

std::string Base64EncodeBuffer(const void* data, size_t count);
std::string Base64EncodeString(std::string_view bytes);

// The bytes of a padded Base64 text. A text whose length is not a multiple
// of 4, or that holds a character outside the alphabet (a "=" other than the
// final padding included), decodes to ''.
std::string Base64DecodeString(std::string_view text);

}  // namespace crashreport
