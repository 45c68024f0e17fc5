/*
 * Assembles a loadable 32-bit DLL image in memory from raw code and a list of named exports. Build
 * first lays out the export directory and its tables in one buffer. It then writes the DOS header,
 * the PE headers and two section headers into the first 0x200 bytes, and appends both sections,
 * each padded to the file alignment. Offsets inside the export buffer become RVAs by adding the
 * export section's RVA.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A 32-bit DLL written byte by byte, so that a test can give a loaded module
// an export table no linker would write: a code section (no imports, no
// entry point, nothing to relocate) and an export section.
namespace crashreport::testing {

struct CraftedExport {
    std::string name;
    uint32_t codeOffset;  // from the start of the code section
};

class CraftedDll {
public:
    static constexpr uint32_t kImageBase = 0x6A000000;
    static constexpr uint32_t kCodeRva = 0x1000;

    // `declaredNames` is the directory's number of names (that of `exports`
    // when 0).
    static std::vector<uint8_t> Build(const std::vector<uint8_t>& code, std::vector<CraftedExport> exports,
                                      uint32_t declaredNames = 0) {
        // Names are sorted, as GetProcAddress searches them by halves.
        std::sort(exports.begin(), exports.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        const auto count = static_cast<uint32_t>(exports.size());
        // The export section starts on the next section boundary after the code, so 0x10 bytes of
        // code put it at 0x2000.
        const uint32_t exportRva = kCodeRva + Align(static_cast<uint32_t>(code.size()), kSectionAlignment);

        // The first 40 bytes are the export directory; its tables and texts are appended behind it
        // and filled in below.
        std::vector<uint8_t> edata(40);
        const uint32_t functionsAt = Grow(edata, 4 * count), namesAt = Grow(edata, 4 * count);
        const uint32_t ordinalsAt = Grow(edata, 2 * count);
        const uint32_t dllNameAt = AddText(edata, "crafted.dll");
        for (uint32_t i = 0; i < count; ++i) {
            Put32(edata, functionsAt + 4 * i, kCodeRva + exports[i].codeOffset);
            Put32(edata, namesAt + 4 * i, exportRva + AddText(edata, exports[i].name));
            // Name i maps to ordinal index i, which is function i, since both tables follow the
            // sorted order.
            Put16(edata, ordinalsAt + 2 * i, static_cast<uint16_t>(i));
        }
        Put32(edata, 12, exportRva + dllNameAt);
        Put32(edata, 16, 1);  // ordinal base
        Put32(edata, 20, count);
        // A declared count other than the tables' own gives the loader a name count that does not
        // match them.
        Put32(edata, 24, declaredNames ? declaredNames : count);
        Put32(edata, 28, exportRva + functionsAt);
        Put32(edata, 32, exportRva + namesAt);
        Put32(edata, 36, exportRva + ordinalsAt);

        const auto codeSize = static_cast<uint32_t>(code.size());
        const auto edataSize = static_cast<uint32_t>(edata.size());
        const uint32_t codeRaw = Align(codeSize, kFileAlignment), edataRaw = Align(edataSize, kFileAlignment);
        // The headers take the first 0x200 bytes, followed by the code and the export data at
        // their raw sizes.
        std::vector<uint8_t> image(kFileAlignment + codeRaw + edataRaw);
        image[0] = 'M';
        image[1] = 'Z';
        // The DOS header's pointer at 0x3C sends the loader to the PE signature at 0x40, and the
        // file header follows it at 0x44.
        Put32(image, 0x3C, 0x40);
        std::memcpy(&image[0x40], "PE\0\0", 4);
        const uint32_t file = 0x44;
        Put16(image, file, 0x14C);        // i386
        Put16(image, file + 2, 2);        // sections
        Put16(image, file + 16, 0xE0);    // optional header size
        Put16(image, file + 18, 0x2102);  // executable, 32-bit, DLL
        // The optional header begins after the 20-byte file header; 0xE0 is the PE32 size recorded
        // above.
        const uint32_t optional = file + 20;
        Put16(image, optional, 0x10B);
        Put32(image, optional + 4, codeSize);
        Put32(image, optional + 8, edataSize);
        Put32(image, optional + 20, kCodeRva);
        Put32(image, optional + 24, exportRva);
        Put32(image, optional + 28, kImageBase);
        Put32(image, optional + 32, kSectionAlignment);
        Put32(image, optional + 36, kFileAlignment);
        Put16(image, optional + 40, 4);  // operating system 4.0
        Put16(image, optional + 48, 4);  // subsystem 4.0
        // This is the size of the image in memory: the export section's RVA plus its size rounded
        // up to the section alignment.
        Put32(image, optional + 56, exportRva + Align(edataSize, kSectionAlignment));
        Put32(image, optional + 60, kFileAlignment);  // headers
        Put16(image, optional + 68, 2);               // GUI subsystem
        Put32(image, optional + 72, 0x100000);
        Put32(image, optional + 76, 0x1000);
        Put32(image, optional + 80, 0x100000);
        Put32(image, optional + 84, 0x1000);
        Put32(image, optional + 92, 16);
        Put32(image, optional + 96, exportRva);
        Put32(image, optional + 100, edataSize);
        // The two 40-byte section headers end at 0x188, inside the 0x200 header block.
        const uint32_t sections = optional + 0xE0;
        // 0x60000020 marks code that can be executed and read; 0x40000040 marks readable
        // initialised data.
        Section(image, sections, ".text", codeSize, kCodeRva, codeRaw, kFileAlignment, 0x60000020);
        Section(image, sections + 40, ".edata", edataSize, exportRva, edataRaw, kFileAlignment + codeRaw, 0x40000040);
        std::copy(code.begin(), code.end(), image.begin() + kFileAlignment);
        std::copy(edata.begin(), edata.end(), image.begin() + kFileAlignment + codeRaw);
        return image;
    }

private:
    static constexpr uint32_t kSectionAlignment = 0x1000;
    static constexpr uint32_t kFileAlignment = 0x200;

    // Rounds up: Align(0x201, 0x200) is 0x400, and zero stays zero.
    static uint32_t Align(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }
    static void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) { std::memcpy(&bytes[at], &value, 2); }
    static void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }
    static uint32_t Grow(std::vector<uint8_t>& bytes, size_t size) {
        const auto at = static_cast<uint32_t>(bytes.size());
        bytes.resize(bytes.size() + size);
        return at;
    }
    // The grown bytes are zero, so the text ends with a terminating zero byte; the function
    // returns the text's offset.
    static uint32_t AddText(std::vector<uint8_t>& bytes, const std::string& text) {
        const uint32_t at = Grow(bytes, text.size() + 1);
        std::memcpy(&bytes[at], text.data(), text.size());
        return at;
    }
    static void Section(std::vector<uint8_t>& image, uint32_t at, const char* name, uint32_t size, uint32_t rva,
                        uint32_t rawSize, uint32_t rawAt, uint32_t characteristics) {
        std::memcpy(&image[at], name, std::strlen(name));
        Put32(image, at + 8, size);
        Put32(image, at + 12, rva);
        Put32(image, at + 16, rawSize);
        Put32(image, at + 20, rawAt);
        Put32(image, at + 36, characteristics);
    }
};

}  // namespace crashreport::testing
