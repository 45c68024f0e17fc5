// A module's RVDATA, in its resource form or appended to its file: the
// header, the symbol directory, the compressed options stream (read into
// the options) and the compressed debug data, which is then walked for
// every line and looked up.
#include "crashreport/callstack/ERVData.h"
#include "crashreport/callstack/ERVDebugData.h"
#include "crashreport/codecs/EEncrypt.h"
#include "crashreport/core/ECoreOptionsStream.h"

namespace {

void ReadContents(const crashreport::TRVDataContents& contents) {
    crashreport::TRavelinOptionValues values;
    std::vector<crashreport::TRavelinExceptionFilter> filters;
    framework::ByteReader options(framework::AsBytes(contents.OptionsStream));
    try {
        crashreport::ReadOptionsStream(options, contents.Version, values, filters);
    } catch (const crashreport::EOptionsStreamError&) {
        // Refused whole; ReadRVData checked it already.
    }
    crashreport::FindRVDataSymbolOffset(contents.Symbols, 1);
    static const crashreport::TTEACipher cipher("fuzz");
    for (const crashreport::TTEACipher* names : {&cipher, static_cast<const crashreport::TTEACipher*>(nullptr)}) {
        const crashreport::TRVDebugData debug(contents.DebugData, contents.Version, names);
        uint32_t lines = 0;
        debug.ForEachLine([&](const crashreport::TRVDebugLine&) { ++lines; });
        crashreport::TRVDebugLocation location;
        for (uint32_t offset : {0u, 0x10u, 0x1000u, 0xFFFFFFFFu}) debug.Locate(offset, location);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = std::as_bytes(std::span(data, size));
    if (auto contents = crashreport::ReadRVDataResource(bytes, true)) ReadContents(*contents);
    if (auto contents = crashreport::ReadAppendedRVData(bytes, true)) ReadContents(*contents);
    return 0;
}
