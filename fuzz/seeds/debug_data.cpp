// Writes the debug-data seeds (a map, TD32 data, binary debug data) from
// the debug readers' own test fixtures: seeds/make-seeds runs it.
#include "tests/crashreport/debuginfo/DebugFixtures.h"

#include <fstream>
#include <string>

namespace {

void Write(const std::string& path, const void* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace crashreport::fixtures;
    if (argc != 2) return 2;
    const std::string corpus = argv[1];
    const std::string map = kFixtureMap;
    Write(corpus + "/debug_map/fixture.map", map.data(), map.size());
    const std::vector<uint8_t> td32 = BuildTD32(FixtureSubsections());
    Write(corpus + "/td32/fixture.tds", td32.data(), td32.size());
    for (const bool checksum : {true, false}) {
        const std::vector<uint8_t> jdbg = BuildBinaryData(checksum).bytes;
        Write(corpus + (checksum ? "/jdbg/fixture.jdbg" : "/jdbg/no-checksum.jdbg"), jdbg.data(), jdbg.size());
    }
    return 0;
}
