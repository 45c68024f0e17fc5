#pragma once

#include "crashreport/core/ECoreOptionValues.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The crash reporter's build-time data of one module, as its build step
// stores it: normally the RT_RCDATA resource "RVDATA", rarely a block
// appended to the module's file. Current resource form (little-endian):
//
//   u32 magic, u16 version, f64 build time, u8 flags 1, u8 flags 2,
//   u32 D, D bytes of symbol directory (entries of u8 id, u32 code offset,
//   u32 size), u32 N, N bytes of zlib-compressed options stream,
//   u32 check word (the magic enciphered with the debug-data password),
//   a zlib stream of u32 L and L bytes of packed debug data.
//
// Versions below 6000 lack the flag bytes; below 500 the data after the
// header is one zlib stream of the options stream, u32 L and L bytes; below
// 450 that stream is stored uncompressed. Every length is checked against
// the bytes there, and every inflation against its limit: damaged data reads
// as no data, never past its end nor into all memory.
namespace crashreport {

inline constexpr uint32_t kRVDataMagic = 0x100FAB10;
inline constexpr uint32_t kRVDataOldMagic = 0x000FAB10;
// Code offsets count from the module base plus this.
inline constexpr uint32_t kRVDataCodeBase = 0x1000;
// No module's packed debug data comes near this; a block that inflates to
// more (as the options block past kMaxOptionsStreamSize) is damage or an
// attack, and the module counts as having no data.
inline constexpr size_t kMaxDebugDataSize = 64u << 20;

bool IsRVDATAMagic(uint32_t value);
// The stored versions 600..602 stand for 6000..6002.
void NormalizeRVDATAVersion(uint16_t& version);
// Another module's data version whose entry points this library may call:
// within the hundred of the library's own version, or the hundred after.
bool IsCompatibleRVDATAVersion(uint16_t version);

struct TRVDataSymbol {
    uint8_t Id = 0;
    uint32_t Offset = 0;  // from the module base + kRVDataCodeBase
    uint32_t Size = 0;
};

struct TRVDataContents {
    uint16_t StoredVersion = 0;  // as stored
    uint16_t Version = 0;        // normalised
    double BuildTime = 0;        // days since 1899-12-30
    uint8_t Flags1 = 0;          // bit 0: leak detection
    uint8_t Flags2 = 0;
    std::vector<TRVDataSymbol> Symbols;
    std::string OptionsStream;   // of format Version
    std::optional<std::array<uint8_t, 4>> CheckWord;  // absent in older forms
    std::vector<uint8_t> DebugData;  // empty when not asked for or none
};

// Reads the resource form. Without `withDebugData` the debug block is not
// inflated (the light load while the modules are being enumerated).
std::optional<TRVDataContents> ReadRVDataResource(std::span<const std::byte> resource, bool withDebugData);

// Reads the appended form from the whole file: the last 4 bytes are the
// magic, the 4 before them a length L; the block starts L + 8 bytes before
// the end and holds u16 version, the build time, the options stream, u32 L2
// and L2 bytes of debug data.
std::optional<TRVDataContents> ReadAppendedRVData(std::span<const std::byte> file, bool withDebugData);
bool HasAppendedRVDataMagic(std::span<const std::byte> fileTail);

// The address of symbol `id` in a directory, relative to the module base;
// 0 when absent (id 255 is never found).
uint32_t FindRVDataSymbolOffset(const std::vector<TRVDataSymbol>& symbols, uint8_t id);

}  // namespace crashreport
