/*
 * Parses a module's RVDATA into TRVDataContents, from either the resource form or a block appended
 * to the file. ReadRVDataResource reads the header and then picks a body reader by the normalised
 * version. From 500 on, the body has a symbol directory, separately compressed options, a check
 * word and a compressed debug block; below 500 it is one stream of options and debug data. All
 * reads go through ByteReader, whose ok() state is checked after each group of reads, and every
 * inflation is capped. Any failure yields nullopt, so callers treat the module as carrying no
 * data.
 */
#include "crashreport/callstack/ERVData.h"

#include "crashreport/core/ECoreOptionsStream.h"
#include "crashreport/codecs/EZlib.h"
#include "framework/ByteReader.h"

#include <bit>
#include <cstring>

namespace crashreport {
namespace {

using framework::ByteReader;

// Version thresholds, compared with the normalised version: flag bytes from 6000, the directory
// with a split body from 500, and a zlib-compressed body from 450.
constexpr uint16_t kFlagBytesVersion = 6000;
constexpr uint16_t kDirectoryVersion = 500;
constexpr uint16_t kCompressedVersion = 450;
// One directory entry is a u8 id, a u32 offset and a u32 size, which makes 9 bytes.
constexpr size_t kSymbolEntrySize = 9;

std::span<const std::byte> AsBytes(const std::vector<uint8_t>& data) {
    return std::as_bytes(std::span(data));
}

// Inflates a zlib stream of at most `maxSize` bytes inflated; nullopt when
// it is damaged, longer or gives nothing.
std::optional<std::vector<uint8_t>> Inflate(std::span<const std::byte> data, size_t maxSize) {
    try {
        // The cap is passed to DecompressBuffer. An empty result also counts as no data, so a
        // block that inflates to nothing fails the read.
        std::vector<uint8_t> output = DecompressBuffer(data.data(), data.size(), maxSize);
        if (output.empty()) return std::nullopt;
        return output;
    } catch (const std::exception&) {
        // Damaged or oversized data, or memory too short for it, counts as
        // no data: the module is then read like one without any.
        return std::nullopt;
    }
}

// The options stream at the reader's position, measured by reading it.
std::optional<std::string> TakeOptionsStream(ByteReader& reader, uint16_t version) {
    // The options stream stores no length of its own. It is parsed fully into throwaway values to
    // find where it ends; the reader is then rewound and those bytes are taken raw.
    const size_t start = reader.position();
    try {
        TRavelinOptionValues values;
        std::vector<TRavelinExceptionFilter> filters;
        ReadOptionsStream(reader, version, values, filters);
    } catch (const std::exception&) {
        return std::nullopt;  // a damaged stream, or memory too short for it: no data
    }
    // A reader that ran past its end has ok() false, which means the stream was cut short.
    if (!reader.ok()) return std::nullopt;
    const size_t end = reader.position();
    reader.seek(start);
    // The reader is left just past the stream, which is where the debug-data length follows in the
    // older and appended forms.
    return reader.text(end - start);
}

bool TakeDebugData(ByteReader& reader, TRVDataContents& contents) {
    // A length larger than the bytes that remain is refused before anything is copied. For
    // example, with 10 bytes left and a length of 12, the result is false.
    const uint32_t length = reader.u32();
    if (!reader.ok() || length > reader.remaining()) return false;
    const std::span<const std::byte> data = reader.bytes(length);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    contents.DebugData.assign(bytes, bytes + data.size());
    return true;
}

bool ReadHeader(ByteReader& reader, TRVDataContents& contents) {
    // Both magics are accepted. The stored version is kept beside its normalised form, and data
    // newer than this library's own version is refused.
    if (!IsRVDATAMagic(reader.u32())) return false;
    contents.StoredVersion = reader.u16();
    contents.Version = contents.StoredVersion;
    NormalizeRVDATAVersion(contents.Version);
    if (contents.Version > kRavelinDataVersion) return false;
    contents.BuildTime = std::bit_cast<double>(reader.u64());
    if (contents.Version >= kFlagBytesVersion) {
        contents.Flags1 = reader.u8();
        contents.Flags2 = reader.u8();
    }
    // A header cut short shows up only here, as ok() false, after all of its reads have run.
    return reader.ok();
}

bool ReadCurrentBody(ByteReader& reader, TRVDataContents& contents, bool withDebugData) {
    const uint32_t directorySize = reader.u32();
    if (!reader.ok() || directorySize > reader.remaining()) return false;
    // The directory gets its own sub-reader, so its entries cannot run into the options size that
    // follows it.
    ByteReader directory(reader.bytes(directorySize));
    // Leftover bytes fewer than 9 are ignored. For example, D = 20 gives two entries and 2 spare
    // bytes.
    while (directory.remaining() >= kSymbolEntrySize) {
        TRVDataSymbol symbol;
        symbol.Id = directory.u8();
        symbol.Offset = directory.u32();
        symbol.Size = directory.u32();
        contents.Symbols.push_back(symbol);
    }
    const uint32_t optionsSize = reader.u32();
    if (!reader.ok() || optionsSize > reader.remaining()) return false;
    // The options block is inflated under kMaxOptionsStreamSize; a damaged or oversized block
    // fails the whole read.
    std::optional<std::vector<uint8_t>> options = Inflate(reader.bytes(optionsSize), kMaxOptionsStreamSize);
    if (!options) return false;
    contents.OptionsStream.assign(options->begin(), options->end());
    std::array<uint8_t, 4> check;
    for (uint8_t& byte : check) byte = reader.u8();
    if (!reader.ok()) return false;
    // The check word is kept enciphered. LoadModuleRVData deciphers it with the password and
    // checks whether it gives back a magic.
    contents.CheckWord = check;
    // A light read stops here: DebugData stays empty and the debug stream is never inflated.
    if (!withDebugData) return true;
    // Everything after the check word is one zlib stream, capped at the debug-data limit plus its
    // 4-byte length word.
    std::optional<std::vector<uint8_t>> debug = Inflate(reader.bytes(reader.remaining()), 4 + kMaxDebugDataSize);
    if (!debug) return false;
    ByteReader inflated(AsBytes(*debug));
    return TakeDebugData(inflated, contents);
}

bool ReadOlderBody(ByteReader& reader, TRVDataContents& contents, bool withDebugData) {
    std::optional<std::vector<uint8_t>> inflated;
    // Below 450 the body is read in place, through a copy of the reader. From 450 on it is
    // inflated first, with room for the options limit, the length word and the debug limit.
    ByteReader body = reader;
    if (contents.Version >= kCompressedVersion) {
        inflated = Inflate(reader.bytes(reader.remaining()), kMaxOptionsStreamSize + 4 + kMaxDebugDataSize);
        if (!inflated) return false;
        body = ByteReader(AsBytes(*inflated));
    }
    std::optional<std::string> options = TakeOptionsStream(body, contents.Version);
    if (!options) return false;
    contents.OptionsStream = std::move(*options);
    return !withDebugData || TakeDebugData(body, contents);
}

}  // namespace

bool IsRVDATAMagic(uint32_t value) {
    return value == kRVDataMagic || value == kRVDataOldMagic;
}

void NormalizeRVDATAVersion(uint16_t& version) {
    // For example, a stored 601 becomes 6001, while 599 and 603 stay as they are.
    if (version >= 600 && version <= 602) version = static_cast<uint16_t>(6000 + (version - 600));
}

bool IsCompatibleRVDATAVersion(uint16_t version) {
    // The library's version is rounded down to its hundred, and the range includes base + 100.
    // Were the library's version 6002, versions 6000 through 6100 would pass.
    const uint16_t base = kRavelinDataVersion / 100 * 100;
    return version >= base && version <= base + 100;
}

std::optional<TRVDataContents> ReadRVDataResource(std::span<const std::byte> resource, bool withDebugData) {
    ByteReader reader(resource);
    TRVDataContents contents;
    if (!ReadHeader(reader, contents)) return std::nullopt;
    // The choice uses the normalised version, so stored 600 to 602 count here as 6000 to 6002.
    const bool read = contents.Version >= kDirectoryVersion ? ReadCurrentBody(reader, contents, withDebugData)
                                                            : ReadOlderBody(reader, contents, withDebugData);
    if (!read) return std::nullopt;
    return contents;
}

bool HasAppendedRVDataMagic(std::span<const std::byte> fileTail) {
    // At least 8 bytes are needed, for the length and the magic; the magic is the last 4 of them.
    if (fileTail.size() < 8) return false;
    ByteReader reader(fileTail.last(4));
    return IsRVDATAMagic(reader.u32());
}

std::optional<TRVDataContents> ReadAppendedRVData(std::span<const std::byte> file, bool withDebugData) {
    if (!HasAppendedRVDataMagic(file)) return std::nullopt;
    ByteReader lengthReader(file.subspan(file.size() - 8, 4));
    const uint32_t length = lengthReader.u32();
    // L counts only the block before the 8 trailing bytes. For example, a 1000-byte file allows L
    // up to 992, and the block then starts at offset 0.
    if (length > file.size() - 8) return std::nullopt;
    ByteReader reader(file.subspan(file.size() - 8 - length, length));
    TRVDataContents contents;
    // The appended block has no magic, flags, directory or check word of its own: it starts
    // straight with the version.
    contents.StoredVersion = reader.u16();
    contents.Version = contents.StoredVersion;
    NormalizeRVDATAVersion(contents.Version);
    contents.BuildTime = std::bit_cast<double>(reader.u64());
    // ok() is checked once after both reads, so a block too short for them fails here.
    if (!reader.ok() || contents.Version > kRavelinDataVersion) return std::nullopt;
    std::optional<std::string> options = TakeOptionsStream(reader, contents.Version);
    if (!options) return std::nullopt;
    contents.OptionsStream = std::move(*options);
    // The debug length and bytes follow the options directly, uncompressed.
    if (withDebugData && !TakeDebugData(reader, contents)) return std::nullopt;
    return contents;
}

uint32_t FindRVDataSymbolOffset(const std::vector<TRVDataSymbol>& symbols, uint8_t id) {
    // Id 255 gives 0 before any search, even when a directory entry carries that id.
    if (id == 0xFF) return 0;
    for (const TRVDataSymbol& symbol : symbols) {
        // The first matching entry wins, and its offset is rebased. For example, a stored 0x200
        // gives 0x1200.
        if (symbol.Id == id) return kRVDataCodeBase + symbol.Offset;
    }
    return 0;
}

}  // namespace crashreport
