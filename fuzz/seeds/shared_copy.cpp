// Writes the shared options target's seeds: a module's shared copy as its
// reporter lays it out in the mapped page, of the default options and of
// the installer's settings (the options stream target's seed, with its
// format version in front).
//
//   shared_copy <installer settings seed> <corpus folder>
#include "crashreport/core/ECoreOptionsStream.h"
#include "crashreport/core/ESharedOptionsLayout.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr size_t kPageBytes = 4096;

void WriteCopy(const crashreport::TRavelinOptionValues& values,
               const std::vector<crashreport::TRavelinExceptionFilter>& filters, const std::string& file) {
    std::string stream;
    crashreport::WriteOptionsStream(values, filters, crashreport::kRavelinDataVersion, stream);
    const std::string payload = crashreport::SharedPayloadFor(stream);
    const size_t used = crashreport::kSharedSizeField + payload.size();
    std::vector<uint8_t> view((used + kPageBytes - 1) / kPageBytes * kPageBytes);
    crashreport::WriteSharedPayloadSize(view, static_cast<uint32_t>(payload.size()));
    std::memcpy(view.data() + crashreport::kSharedSizeField, payload.data(), payload.size());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(view.data()),
                                                 static_cast<std::streamsize>(view.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (settings.size() < 2) return 1;
    const uint16_t version =
        static_cast<uint16_t>(static_cast<uint8_t>(settings[0]) | static_cast<uint8_t>(settings[1]) << 8);
    const std::string stream = settings.substr(2);
    framework::ByteReader reader(framework::AsBytes(stream));
    crashreport::TRavelinOptionValues values;
    std::vector<crashreport::TRavelinExceptionFilter> filters;
    crashreport::ReadOptionsStream(reader, version, values, filters);

    const std::string corpus = argv[2];
    WriteCopy(values, filters, corpus + "/shared_options/installer-settings");
    WriteCopy(crashreport::TRavelinOptionValues(), {}, corpus + "/shared_options/default-options");
    return 0;
}
