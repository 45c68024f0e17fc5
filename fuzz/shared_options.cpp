// A module's shared options copy as another module's reporter finds it in
// the named mapping: the mapped bytes, whatever its last holder wrote. A
// valid copy's options, laid out again as the writer lays them, read back
// to options that write the same stream. (Not always to the same options: a
// one-line text that ends in CR LF loses those two bytes when written.)
#include "crashreport/core/ECoreOptionsStream.h"
#include "crashreport/core/ESharedOptionsLayout.h"

#include <cstring>
#include <optional>
#include <vector>

namespace {

using crashreport::TRavelinExceptionFilter;
using crashreport::TRavelinOptionValues;

// False when the copy holds no valid options.
bool ReadCopy(std::span<uint8_t> view, TRavelinOptionValues& values, std::vector<TRavelinExceptionFilter>& filters) {
    const std::optional<std::span<const uint8_t>> stream =
        crashreport::SharedOptionsStreamOf(crashreport::SharedPayloadOf(view));
    if (!stream) return false;
    framework::ByteReader reader(std::as_bytes(*stream));
    try {
        crashreport::ReadOptionsStream(reader, crashreport::kRavelinDataVersion, values, filters);
    } catch (const crashreport::EOptionsStreamError&) {
        return false;
    }
    return true;
}

std::string StreamOf(const TRavelinOptionValues& values, const std::vector<TRavelinExceptionFilter>& filters) {
    std::string stream;
    crashreport::WriteOptionsStream(values, filters, crashreport::kRavelinDataVersion, stream);
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The view is writable, as the mapping's is.
    std::vector<uint8_t> view(data, data + size);
    TRavelinOptionValues values;
    std::vector<TRavelinExceptionFilter> filters;
    if (!ReadCopy(view, values, filters)) return 0;

    const std::string stream = StreamOf(values, filters);
    const std::string payload = crashreport::SharedPayloadFor(stream);
    std::vector<uint8_t> again(crashreport::kSharedSizeField + payload.size());
    crashreport::WriteSharedPayloadSize(again, static_cast<uint32_t>(payload.size()));
    std::memcpy(again.data() + crashreport::kSharedSizeField, payload.data(), payload.size());
    TRavelinOptionValues reread;
    std::vector<TRavelinExceptionFilter> rereadFilters;
    if (!ReadCopy(again, reread, rereadFilters) || StreamOf(reread, rereadFilters) != stream) __builtin_trap();
    return 0;
}
