// Both instruction decoders against objdump, over the whole code section of
// the installer: every instruction objdump decodes must have the same length
// for the hook engine's decoder and for the disassembler. The listing is made
// on Linux by the build (objdump -d --insn-width=16 -j .text).

#include "crashreport/machinecode/EDisAsm.h"
#include "crashreport/machinecode/EHookDecoder.h"
#include "framework/ByteReader.h"

#include "tests/support/BuildFiles.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace crashreport {
namespace {

struct CodeSection {
    uint32_t address = 0;  // in the image as objdump shows it
    std::vector<uint8_t> bytes;
};

CodeSection ReadCodeSection(const std::string& image) {
    framework::ByteReader reader(framework::AsBytes(image));
    reader.seek(0x3C);
    reader.seek(reader.u32() + 6);
    const uint16_t sectionCount = reader.u16();
    reader.skip(12);
    const uint16_t optionalSize = reader.u16();
    reader.skip(2);
    const size_t optional = reader.position();
    reader.skip(28);
    const uint32_t imageBase = reader.u32();
    reader.seek(optional + optionalSize);
    for (uint16_t i = 0; i < sectionCount && reader.ok(); ++i) {
        const std::string name = reader.text(8);
        const uint32_t virtualSize = reader.u32(), virtualAddress = reader.u32();
        const uint32_t rawSize = reader.u32(), rawOffset = reader.u32();
        reader.skip(16);
        if (name.c_str() != std::string(".text")) continue;
        framework::ByteReader raw(framework::AsBytes(image));
        raw.seek(rawOffset);
        const auto bytes = raw.bytes(std::min(virtualSize, rawSize));
        CodeSection section;
        section.address = imageBase + virtualAddress;
        for (std::byte b : bytes) section.bytes.push_back(static_cast<uint8_t>(b));
        return section;
    }
    return {};
}

struct ListedInstruction {
    uint32_t address;
    std::vector<uint8_t> bytes;
    std::string text;
};

// Lines such as "  401001:\t8d b4 26 00 00 00 00 \tlea    0x0(%esi,%eiz,1),%esi",
// under symbol lines such as "00401000 <_main>:". The C++ run time's
// exception tables (".gcc_except_table") lie in the code section but are
// data, and are left out.
std::vector<ListedInstruction> ReadListing(const std::string& listing) {
    std::vector<ListedInstruction> instructions;
    std::istringstream lines(listing);
    std::string line;
    bool inData = false;
    while (std::getline(lines, line)) {
        const size_t symbol = line.find(" <");
        if (symbol != std::string::npos && line.ends_with(">:")) {
            inData = std::string_view(line).substr(symbol + 2).starts_with(".gcc_except_table");
            continue;
        }
        if (inData) continue;
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        const size_t textTab = line.find('\t', colon + 2);
        if (textTab == std::string::npos) continue;
        char* end;
        const unsigned long address = std::strtoul(line.c_str(), &end, 16);
        if (end != line.c_str() + colon) continue;
        ListedInstruction instruction{static_cast<uint32_t>(address), {}, line.substr(textTab + 1)};
        std::istringstream bytes(line.substr(colon + 2, textTab - colon - 2));
        std::string hex;
        while (bytes >> hex) instruction.bytes.push_back(static_cast<uint8_t>(std::strtoul(hex.c_str(), nullptr, 16)));
        if (!instruction.bytes.empty()) instructions.push_back(std::move(instruction));
    }
    return instructions;
}

// What objdump could not decode: "(bad)", data bytes, and prefixes it shows
// alone because the instruction behind them is no instruction.
bool ObjdumpDecoded(const ListedInstruction& instruction) {
    static const std::set<std::string> lonePrefixes = {"addr16", "data16", "lock", "rep", "repz", "repnz",
                                                       "cs", "ds", "es", "fs", "gs", "ss"};
    const std::string& text = instruction.text;
    const std::string word = text.substr(0, text.find_first_of(" \t"));
    return text.find("(bad)") == std::string::npos && word != ".byte" && !lonePrefixes.count(word);
}

std::string Describe(const ListedInstruction& instruction) {
    std::ostringstream text;
    text << std::hex << instruction.address << ":";
    for (uint8_t b : instruction.bytes) text << ' ' << static_cast<int>(b);
    text << "  " << instruction.text;
    return text.str();
}

TEST(InstructionLengthTest, BothDecodersAgreeWithObjdumpOnTheInstallersCode) {
    using testing_support::BuildFile;
    using testing_support::ReadWholeFile;
    const CodeSection section = ReadCodeSection(ReadWholeFile(BuildFile(MACHINECODE_PROGRAM)));
    ASSERT_FALSE(section.bytes.empty());
    const std::vector<ListedInstruction> listing = ReadListing(ReadWholeFile(BuildFile(MACHINECODE_LISTING)));

    TDisAsm disasm;
    size_t compared = 0;
    std::vector<std::string> mismatches;
    for (const ListedInstruction& instruction : listing) {
        if (!ObjdumpDecoded(instruction)) continue;
        const uint32_t offset = instruction.address - section.address;
        ASSERT_LE(offset + instruction.bytes.size(), section.bytes.size()) << Describe(instruction);
        std::span<const uint8_t> code(section.bytes.data() + offset, section.bytes.size() - offset);
        ASSERT_TRUE(std::equal(instruction.bytes.begin(), instruction.bytes.end(), code.begin()))
            << Describe(instruction);

        // objdump joins WAIT (9B) and the x87 instruction after it into one
        // line ("fstcw"); both decoders see two instructions.
        uint32_t address = instruction.address;
        uint32_t expected = static_cast<uint32_t>(instruction.bytes.size());
        if (instruction.bytes[0] == 0x9B && expected > 1) {
            code = code.subspan(1);
            ++address;
            --expected;
        }
        TDecodedInstruction info;
        const bool decoded = DecodeInstruction(code, info);
        uint32_t size = 0;
        const std::string text = disasm.Disassemble(code, address, size);
        ++compared;
        if (!decoded || info.Length != expected || size != expected) {
            mismatches.push_back(Describe(instruction) + "  decoder " + (decoded ? std::to_string(info.Length) : "refused") +
                                 ", disassembler " + std::to_string(size) + " \"" + text + "\"");
        }
    }
    EXPECT_GT(compared, 10000u) << "the listing was not read";
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " mismatches, among them:\n"
                                    << [&] {
                                           std::string first;
                                           for (size_t i = 0; i < mismatches.size() && i < 30; ++i)
                                               first += mismatches[i] + "\n";
                                           return first;
                                       }();
}

}  // namespace
}  // namespace crashreport
