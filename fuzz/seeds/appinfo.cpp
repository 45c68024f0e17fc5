// Writes the appended-block seed: the demo's values as the packing tool
// appends them to the installer (the document, then its length).
#include "tools/appinfo-pack/AppInfoEncoder.h"

#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::ifstream values(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(values)), std::istreambuf_iterator<char>());
    std::string block = tools::BuildAppInfoDocument(tools::ParseValueLines(text));
    const auto length = static_cast<uint32_t>(block.size() + 4);
    for (int i = 0; i < 4; ++i) block += static_cast<char>(length >> (8 * i));
    std::ofstream(argv[2], std::ios::binary) << block;
    return 0;
}
