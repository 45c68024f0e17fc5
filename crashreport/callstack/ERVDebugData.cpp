/*
 * Decodes a module's packed debug data. The data is a list of units, each with a name, a code
 * range, a first line and a stream of variable-length steps; each step moves the code offset and
 * the line, and may open a procedure. Walk is the one decoder: Locate drives it with an offset to
 * fill a single TRVDebugLocation, and ForEachLine drives it with a visitor that sees every line
 * range. NameDecoder turns names into text according to the format. Lengths are checked against
 * the bytes left, and running past the data makes Walk return false.
 */
#include "crashreport/callstack/ERVDebugData.h"

#include "crashreport/core/ETextHelpers.h"
#include "crashreport/codecs/EBase64.h"
#include "framework/ByteReader.h"

namespace crashreport {
namespace {

using framework::ByteReader;

// Format thresholds: formats 405 to 499 carry a leading block, 423 adds the escape step, 500
// brings enciphered names, and 502 brings names joined from parts.
constexpr uint16_t kEncipheredNamesFormat = 500;
constexpr uint16_t kJoinedNamesFormat = 502;
constexpr uint16_t kEscapeFormat = 423;
constexpr uint16_t kLeadingBlockFormat = 405;
constexpr uint32_t kEscape = 0x0FFEFFFE;

// One decoded step: the signed line delta, the number of code bytes it covers, and whether a
// procedure name follows it.
struct Step {
    int16_t Line = 0;
    uint32_t Code = 0;
    bool NewProcedure = false;
};

bool ReadStep(ByteReader& reader, uint16_t format, Step& step) {
    const uint8_t b = reader.u8();
    uint32_t lineBits = 0;
    // When bit 0 is clear, the step is one byte with 5 bits of code (1 to 32) and 2 bits of line.
    // For example, 0x42 gives code ((0x42 >> 1) & 31) + 1 = 2, line bits 1 and a line delta of 2.
    if ((b & 1) == 0) {
        lineBits = b >> 6;
        step.Code = ((b >> 1) & 31) + 1;
        step.NewProcedure = false;
    } else if ((b & 2) == 0) {
        lineBits = b >> 5;
        step.Code = ((b >> 2) & 7) + 1;
        step.NewProcedure = true;
    } else {
        // When the low bits are 11, bit 2 marks a new procedure and bit 3 picks between the
        // two-byte and four-byte forms.
        step.NewProcedure = (b & 4) != 0;
        if ((b & 8) == 0) {
            const uint16_t w = static_cast<uint16_t>(b | reader.u8() << 8);
            lineBits = w >> 11;
            step.Code = ((w >> 4) & 127) + 1;
        } else {
            const uint32_t d = b | static_cast<uint32_t>(reader.u8()) << 8 |
                               static_cast<uint32_t>(reader.u16()) << 16;
            // In the four-byte form, 16 bits go to the line and 12 to the code, where 0xFFF means
            // a code of 0. From format 423, the escape pattern instead has a u16 line and a u16
            // code read after it.
            if ((d >> 4) == kEscape && format >= kEscapeFormat) {
                lineBits = reader.u16();
                step.Code = static_cast<uint32_t>(reader.u16()) + 1;
            } else {
                lineBits = (d >> 4) & 0xFFFF;
                step.Code = (d >> 20) == 0xFFF ? 0 : (d >> 20) + 1;
            }
        }
    }
    // Line bits + 1 are taken as a signed 16-bit value, so a step can move backwards: bits 0xFFFE
    // give -1.
    step.Line = static_cast<int16_t>(static_cast<uint16_t>(lineBits + 1));
    return reader.ok();
}

class NameDecoder {
public:
    NameDecoder(uint16_t format, const TTEACipher* cipher) : format_(format), cipher_(cipher) {}

    // A name is a chain of records as long as the data may be, so it is
    // walked, never recursed.
    void Skip(ByteReader& reader) const {
        for (bool more = true; more && reader.ok();) {
            const uint8_t length = reader.u8();
            // From format 502, a length of 128 or more marks a part of length - 128 with another
            // part after it.
            more = Joined(length);
            reader.skip(more ? length - 128u : length);
        }
    }

    std::string Read(ByteReader& reader) const {
        std::string name;
        bool more = true;
        for (bool first = true; more && reader.ok(); first = false) {
            const uint8_t length = reader.u8();
            more = Joined(length);
            // The parts of a joined name are put together with '.'.
            if (!first) name += '.';
            name += Decode(reader.bytes(more ? length - 128u : length));
        }
        return name;
    }

    // Names come out readable in the old formats, or when a cipher was given.
    bool Deciphered() const { return format_ < kEncipheredNamesFormat || cipher_ != nullptr; }

private:
    bool Joined(uint8_t length) const { return format_ >= kJoinedNamesFormat && length >= 128; }

    // Names reach report lines: a control character in one (damage, or a
    // crafted module) becomes a blank.
    std::string Decode(std::span<const std::byte> raw) const {
        std::string text(reinterpret_cast<const char*>(raw.data()), raw.size());
        if (format_ < kEncipheredNamesFormat) {
            // Formats below 500 only XOR each byte with kOldNameMask.
            for (char& c : text) c = static_cast<char>(c ^ kOldNameMask);
        } else if (cipher_ != nullptr) {
            cipher_->DecryptBuffer(text.data(), text.data(), text.size());
        } else {
            // Without a cipher, the enciphered bytes are kept base64-encoded after a '?', so every
            // part starts with '?'.
            return "?" + Base64EncodeString(text);
        }
        return RemoveControlChars(text);
    }

    uint16_t format_;
    const TTEACipher* cipher_;
};

std::string UnitName(const NameDecoder& names, ByteReader reader) {
    std::string name = names.Read(reader);
    if (!names.Deciphered()) {
        // An undeciphered unit name gets 'p' after its first character, the leading '?'.
        name.insert(std::min<size_t>(1, name.size()), "p");
    } else if (name.find_first_of("./\\") == std::string::npos) {
        // A readable name with no dot or slash gets ".pas"; for example, "Main" becomes
        // "Main.pas".
        name += ".pas";
    }
    return name;
}

void SplitProcedure(const NameDecoder& names, ByteReader reader, TRVDebugLocation& location) {
    const std::string name = names.Read(reader);
    const size_t dot = name.find('.');
    // Only the first dot splits the name: "A.B.C" gives class A and procedure B.C. With no dot,
    // the class is empty.
    location.ClassName = dot == std::string::npos ? std::string() : name.substr(0, dot);
    location.ProcedureName = dot == std::string::npos ? name : name.substr(dot + 1);
    // A leading '@' in the procedure name becomes '_'.
    if (!location.ProcedureName.empty() && location.ProcedureName[0] == '@') location.ProcedureName[0] = '_';
}

}  // namespace

bool TRVDebugData::Walk(const uint32_t* offset, TRVDebugLocation* found,
                        const std::function<void(const TRVDebugLine&)>* visit) const {
    ByteReader reader(std::as_bytes(data_));
    const NameDecoder names(format_, cipher_);
    // Formats 405 to 499 start with a u32-length block, which is skipped.
    if (format_ >= kLeadingBlockFormat && format_ < kEncipheredNamesFormat) {
        const uint32_t leading = reader.u32();
        if (leading > reader.remaining()) return false;
        reader.skip(leading);
    }
    uint32_t units = reader.u32();
    for (; units > 0 && reader.ok(); --units) {
        // A copy of the reader taken at the unit name; the name is decoded only when this unit is
        // reported.
        const ByteReader unitName = reader;
        names.Skip(reader);
        const uint32_t start = reader.u32();
        const uint32_t size = reader.u32();
        const uint32_t firstLine = reader.u32();
        const uint32_t recordsLength = reader.u32();
        if (!reader.ok() || recordsLength > reader.remaining()) return false;
        ByteReader records(reader.bytes(recordsLength));
        // The end is computed in 64 bits, so a start + size beyond 4 GiB does not wrap around.
        const uint64_t end = static_cast<uint64_t>(start) + size;
        // During a search, a unit whose range misses the offset is skipped whole, since its
        // records have already been stepped over.
        if (offset != nullptr && (*offset < start || *offset >= end)) continue;

        TRVDebugLocation location;
        if (visit != nullptr || found != nullptr) location.UnitName = UnitName(names, unitName);
        uint32_t line = firstLine;
        // current and line describe the start of the next step; each step covers [current, current
        // + Code).
        uint64_t current = start;
        ByteReader procedure(std::span<const std::byte>{});
        bool hasProcedure = false;
        // Answers whether [from, to) holds the offset sought (and fills the
        // location); gives the range to the visitor.
        auto holds = [&](uint64_t from, uint64_t to) {
            // An empty range, as from a step with code 0, is neither visited nor matched.
            if (from >= to) return false;
            location.Line = line;
            if (visit != nullptr) {
                (*visit)(TRVDebugLine{location, static_cast<uint32_t>(from), static_cast<uint32_t>(to)});
            }
            if (offset == nullptr || *offset < from || *offset >= to) return false;
            // For a hit, the procedure name is decoded from the saved reader, and only then.
            if (hasProcedure) SplitProcedure(names, procedure, location);
            *found = location;
            return true;
        };
        while (records.remaining() > 0) {
            Step step;
            if (!ReadStep(records, format_, step)) return false;
            const uint64_t next = current + step.Code;
            // Lines and offsets beyond 32 bits are damage, not wrap-around.
            const int64_t nextLine = int64_t{line} + step.Line;
            if (next > UINT32_MAX || nextLine < 0 || nextLine > UINT32_MAX) return false;
            if (holds(current, next)) return true;
            line = static_cast<uint32_t>(nextLine);
            current = next;
            if (step.NewProcedure) {
                // The name follows the step. Its position is saved and the name is skipped, so it
                // is decoded only when needed.
                procedure = records;
                names.Skip(records);
                if (!records.ok()) return false;
                hasProcedure = true;
                // The procedure's first line and offset are the values after the step that opened
                // it.
                location.ProcedureFirstLine = line;
                location.ProcedureOffset = static_cast<uint32_t>(current);
                location.ClassName.clear();
                location.ProcedureName.clear();
                // The visitor sees every line of the procedure: its name is
                // read once, not once a line.
                if (visit != nullptr) SplitProcedure(names, procedure, location);
            }
        }
        // The tail from the last step to the unit's end belongs to the last line.
        if (holds(current, end)) return true;
        // When the unit holding the offset gives no match, the offset has no line, and later units
        // are not searched.
        if (offset != nullptr) return false;
    }
    // A visit succeeds only when every unit was read without running out of data; a search that
    // reaches this point has found nothing.
    return offset == nullptr && reader.ok();
}

bool TRVDebugData::Locate(uint32_t offset, TRVDebugLocation& location) const {
    // The location is reset first, so a failed search leaves no stale fields behind.
    location = TRVDebugLocation{};
    return Walk(&offset, &location, nullptr);
}

bool TRVDebugData::ForEachLine(const std::function<void(const TRVDebugLine&)>& visit) const {
    return Walk(nullptr, nullptr, &visit);
}

}  // namespace crashreport
