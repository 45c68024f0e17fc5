// The crash reporter's options stream, as another module's RVDATA or its
// shared copy holds it; the first two bytes give the format version.
#include "crashreport/core/ECoreOptionsStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint16_t version = static_cast<uint16_t>(data[0] | data[1] << 8);
    framework::ByteReader stream(std::as_bytes(std::span(data + 2, size - 2)));
    crashreport::TRavelinOptionValues values;
    std::vector<crashreport::TRavelinExceptionFilter> filters;
    try {
        crashreport::ReadOptionsStream(stream, version, values, filters);
    } catch (const crashreport::EOptionsStreamError&) {
        return 0;
    }
    // What was read writes back and reads again to options that write the
    // same stream. (Not always to the same options: a one-line text that
    // ends in CR LF loses those two bytes when written.)
    std::string written;
    crashreport::WriteOptionsStream(values, filters, version, written);
    framework::ByteReader again(framework::AsBytes(written));
    crashreport::TRavelinOptionValues reread;
    std::vector<crashreport::TRavelinExceptionFilter> rereadFilters;
    crashreport::ReadOptionsStream(again, version, reread, rereadFilters);
    std::string rewritten;
    crashreport::WriteOptionsStream(reread, rereadFilters, version, rewritten);
    if (rewritten != written) __builtin_trap();
    return 0;
}
