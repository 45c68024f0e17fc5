#pragma once

#include "crashreport/core/ECoreOptionValues.h"
#include "framework/ByteReader.h"

#include <stdexcept>
#include <string>
#include <vector>

// The stream form of the crash reporter's options, as the build tool stores it
// in the RVDATA resource and as the options are shared between modules.
// Little-endian; a string is a u32 byte count and that many bytes, each XORed
// with kOptionsStringMask. Streams of format versions 401 to 5999 lack the
// fields and texts that later versions added; they are read with the defaults
// kept for what is missing.
namespace crashreport {

class EOptionsStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr uint16_t kOldestOptionsFormat = 401;
inline constexpr uint8_t kOptionsStringMask = 0x5A;
// No options stream comes near this size; a larger file is not one.
inline constexpr uint64_t kMaxOptionsStreamSize = 16u << 20;

// Appends the stream of `formatVersion` to `stream`. A string whose first
// CR LF ends it is written without those two characters.
void WriteOptionsStream(const TRavelinOptionValues& values, const std::vector<TRavelinExceptionFilter>& filters,
                        uint16_t formatVersion, std::string& stream);

// Reads one stream of `formatVersion` from the reader's position into
// `values` (fields the format lacks are left as they are) and `filters`.
// Throws EOptionsStreamError for an unknown version or a damaged or truncated
// stream; `values` may then be partly overwritten.
void ReadOptionsStream(framework::ByteReader& stream, uint16_t formatVersion, TRavelinOptionValues& values,
                       std::vector<TRavelinExceptionFilter>& filters);

}  // namespace crashreport
