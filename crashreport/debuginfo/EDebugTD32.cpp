/*
 * Reads TD32 debug data and answers which unit, procedure and source line hold a code offset.
 * Analyse checks the signature, walks the subsection directory and dispatches module,
 * aligned-symbol, source-module and names subsections to virtual handlers. Each inconsistency goes
 * through Check and throws ETD32AssertionFailure, so construction either completes or throws.
 * TRVTD32InfoScanner stores module name indices, decoded symbols, code-segment procedures, source
 * files with ranges and line tables, and the names table, then sorts procedures by offset for
 * GetLocation. Names resolve through 1-based indices only at lookup, so subsection order does not
 * matter.
 */
#include "crashreport/debuginfo/EDebugTD32.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/core/ETextHelpers.h"
#include "crashreport/debuginfo/EDebugSearch.h"
#include "framework/ByteReader.h"

#include <algorithm>
#include <cstring>
#include <source_location>

namespace crashreport {
namespace {

// Directory entries of any other type are skipped.
enum : uint16_t {
    kSubsectionModule = 0x120,
    kSubsectionAlignSymbols = 0x125,
    kSubsectionSourceModule = 0x127,
    kSubsectionNames = 0x130,
};

constexpr uint16_t kCodeSegment = 1;

// The default argument is evaluated at each call site, so the message names the file and line of
// the failing Check.
void Check(bool condition, std::source_location where = std::source_location::current()) {
    if (condition) return;
    const std::string file = ExtractFileName(where.file_name());
    throw ETD32AssertionFailure("Assertion failure (" + file + ", line " + std::to_string(where.line()) + ")");
}

// `count` records of `size` bytes fit in what `reader` has left.
bool Fits(const framework::ByteReader& reader, uint64_t count, uint64_t size) {
    // Both factors fit in 32 bits, so their 64-bit product cannot overflow: a count of 0x40000000
    // records of 12 bytes asks for 12 GiB and fails. It also fails once the reader has failed.
    return reader.ok() && count * size <= reader.remaining();
}

}  // namespace

bool TRVTD32InfoParser::IsTD32Signature(std::span<const std::byte> data) {
    return data.size() >= 4 &&
           (std::memcmp(data.data(), "FB09", 4) == 0 || std::memcmp(data.data(), "FB0A", 4) == 0);
}

void TRVTD32InfoParser::Analyse(std::span<const std::byte> data) {
    Check(IsTD32Signature(data));
    framework::ByteReader reader(data);
    reader.skip(4);
    const uint32_t directory = reader.u32();
    reader.seek(directory);
    const uint16_t headerSize = reader.u16(), entrySize = reader.u16();
    const uint32_t count = reader.u32();
    // Sixteen bytes cover the five header fields, and twelve cover the four entry fields read
    // below. Larger headers and entries have their extra bytes skipped, because entries are
    // located by headerSize and entrySize.
    Check(reader.ok() && headerSize >= 16 && entrySize >= 12);
    // The 64-bit sum keeps a directory offset near UINT32_MAX from wrapping before the bounds
    // check.
    const uint64_t entries = uint64_t{directory} + headerSize;
    Check(entries <= data.size());
    reader.seek(static_cast<size_t>(entries));
    Check(Fits(reader, count, entrySize));
    // Subsections are found by offsets, so a damaged directory can name the
    // same bytes many times over; each one read is charged against the
    // whole data, which sound subsections share without overlapping.
    uint64_t budget = data.size();
    for (uint32_t i = 0; i < count; ++i) {
        reader.seek(static_cast<size_t>(entries + uint64_t{i} * entrySize));
        const uint16_t type = reader.u16(), moduleIndex = reader.u16();
        const uint32_t offset = reader.u32(), size = reader.u32();
        // Testing the offset first keeps the subtraction from underflowing, and comparing against
        // the remainder avoids overflow in offset + size.
        Check(reader.ok() && offset <= data.size() && size <= data.size() - offset);
        const std::span<const std::byte> subsection = data.subspan(offset, size);
        // Only the types that are read are charged. For example, in 1000 bytes of data, two
        // entries naming the same 600-byte subsection make the second Check fail.
        const bool analysed = type == kSubsectionModule || type == kSubsectionAlignSymbols ||
                              type == kSubsectionSourceModule || type == kSubsectionNames;
        if (analysed) {
            Check(size <= budget);
            budget -= size;
        }
        switch (type) {
        case kSubsectionModule: AnalyseModule(moduleIndex, subsection); break;
        case kSubsectionAlignSymbols: AnalyseAlignSymbols(moduleIndex, subsection); break;
        case kSubsectionSourceModule: AnalyseSourceModule(moduleIndex, subsection); break;
        case kSubsectionNames: AnalyseNames(subsection); break;
        default: break;
        }
    }
}

TRVTD32InfoScanner::TRVTD32InfoScanner(std::span<const std::byte> data) {
    Analyse(data);
    // Procedures arrive module by module in file order, and FindRecord in GetLocation needs them
    // sorted.
    std::sort(procedures_.begin(), procedures_.end(),
              [](const Procedure& a, const Procedure& b) { return a.Offset < b.Offset; });
}

void TRVTD32InfoScanner::AnalyseModule(uint16_t moduleIndex, std::span<const std::byte> subsection) {
    framework::ByteReader reader(subsection);
    reader.skip(4 * 2);  // overlay, library, segment count, debugging style
    const uint32_t nameIndex = reader.u32();
    Check(reader.ok());
    // A repeated module index overwrites the earlier name index.
    moduleNames_[moduleIndex] = nameIndex;
}

void TRVTD32InfoScanner::AnalyseAlignSymbols(uint16_t moduleIndex, std::span<const std::byte> subsection) {
    framework::ByteReader reader(subsection);
    reader.skip(4);  // signature
    Check(reader.ok());
    while (reader.remaining() > 0) {
        const uint16_t length = reader.u16();
        // The length counts the type and the body, so at least 2 is needed for the type. The body
        // reader is cut to this record, so a symbol decoder cannot read into the next one.
        Check(reader.ok() && length >= 2 && length <= reader.remaining());
        framework::ByteReader body(reader.bytes(length));
        const uint16_t type = body.u16();
        std::unique_ptr<TRVSymbolInfo> symbol = CreateSymbolInfo(type, body);
        // Records that yield no symbol object are skipped; the Check below catches a record too
        // short for the fields its decoder read.
        if (!symbol) continue;
        Check(body.ok());
        if (const auto* procedure = dynamic_cast<const TRVProcSymbolInfo*>(symbol.get());
            procedure && procedure->Segment == kCodeSegment) {
            // Only code-segment procedures are used for lookup; symbols_ still keeps every decoded
            // symbol.
            procedures_.push_back({procedure->Offset, procedure->Size, procedure->NameIndex, moduleIndex});
        }
        symbols_.push_back(std::move(symbol));
    }
}

// Files and blocks are found by offsets, so damaged data can name the same
// bytes many times over; what is decoded is charged against the
// subsection's size, so the tables never outgrow the data that holds them.
void TRVTD32InfoScanner::AnalyseSourceModule(uint16_t moduleIndex, std::span<const std::byte> subsection) {
    // For example, a 100-byte subsection whose file claims 10 blocks is charged 4 + 120 + 4 = 128
    // bytes and fails. Two files naming the same block are each charged for it.
    uint64_t budget = subsection.size();
    const auto charge = [&](uint64_t bytes) {
        Check(bytes <= budget);
        budget -= bytes;
    };
    framework::ByteReader reader(subsection);
    const uint16_t fileCount = reader.u16(), segmentCount = reader.u16();
    Check(Fits(reader, fileCount, 4));
    std::vector<uint32_t> fileOffsets(fileCount);
    for (uint32_t& offset : fileOffsets) offset = reader.u32();
    // The per-segment entries of the module header are checked to fit but not stored.
    Check(Fits(reader, segmentCount, 4 + 4 + 2));

    for (const uint32_t fileOffset : fileOffsets) {
        // Each file is read by its own reader from its offset, not after the previous file.
        framework::ByteReader file(subsection);
        file.seek(fileOffset);
        const uint16_t blockCount = file.u16();
        file.skip(2);
        Check(Fits(file, blockCount, 4 + 8));
        charge(4 + uint64_t{blockCount} * (4 + 8) + 4);
        std::vector<uint32_t> blockOffsets(blockCount);
        for (uint32_t& offset : blockOffsets) offset = file.u32();
        // The ranges run parallel to the block offsets: ranges[i] belongs to block i, so only the
        // ranges of code-segment blocks are kept.
        std::vector<TRVSourceModuleInfo::Range> ranges(blockCount);
        for (auto& range : ranges) {
            range.Start = file.u32();
            range.End = file.u32();
        }
        TRVSourceModuleInfo source;
        source.NameIndex = file.u32();
        source.ModuleIndex = moduleIndex;
        Check(file.ok());

        for (uint16_t i = 0; i < blockCount; ++i) {
            framework::ByteReader block(subsection);
            block.seek(blockOffsets[i]);
            const uint16_t segment = block.u16(), pairCount = block.u16();
            Check(Fits(block, pairCount, 4 + 2));
            // The charge comes before the segment test, so skipped blocks still use up the budget.
            charge(4 + uint64_t{pairCount} * (4 + 2));
            if (segment != kCodeSegment) continue;
            source.Ranges.push_back(ranges[i]);
            const size_t first = source.Lines.size();
            source.Lines.resize(first + pairCount);
            // A block stores all its offsets first and then all its line numbers, each u16
            // widened.
            for (uint16_t k = 0; k < pairCount; ++k) source.Lines[first + k].Offset = block.u32();
            for (uint16_t k = 0; k < pairCount; ++k) source.Lines[first + k].LineNumber = block.u16();
        }
        // This merges the blocks into one offset order for FindRecord; equal offsets keep their
        // file order.
        std::stable_sort(source.Lines.begin(), source.Lines.end(),
                         [](const auto& a, const auto& b) { return a.Offset < b.Offset; });
        sourceModules_.push_back(std::move(source));
    }
}

void TRVTD32InfoScanner::AnalyseNames(std::span<const std::byte> subsection) {
    framework::ByteReader reader(subsection);
    const uint32_t count = reader.u32();
    // Each name takes at least 2 bytes, which bounds count and the reservation below; longer names
    // are caught by reader.ok().
    Check(Fits(reader, count, 2));
    names_.reserve(names_.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t length = reader.u8();
        // Names reach report lines: a control character in one becomes a
        // blank.
        std::string name = RemoveControlChars(reader.text(length));
        Check(reader.u8() == 0 && reader.ok());
        // Names are appended, so several names subsections share one 1-based index sequence.
        names_.push_back(std::move(name));
    }
}

const std::string& TRVTD32InfoScanner::Name(uint32_t index) const {
    static const std::string none;
    // Index 0 and out-of-range indices return a shared empty string whose reference stays valid.
    return index >= 1 && index <= names_.size() ? names_[index - 1] : none;
}

// The module subsection's name is preferred; the fallback is a title derived from the source
// file's name, and otherwise the result is empty.
std::string TRVTD32InfoScanner::UnitName(uint16_t moduleIndex, const TRVSourceModuleInfo* source) const {
    const auto module = moduleNames_.find(moduleIndex);
    if (module != moduleNames_.end() && !Name(module->second).empty()) return Name(module->second);
    return source ? ExtractFileTitle(Name(source->NameIndex)) : std::string();
}

bool TRVTD32InfoScanner::GetLocation(uint32_t offset, TRVLocationInfo& info) const {
    const int found = FindRecord(std::span<const Procedure>(procedures_), offset,
                                 [](const Procedure& p) { return p.Offset; }, true);
    // A procedure is accepted only when the offset lies within its size: one starting at 0x1000
    // with size 0x40 holds 0x103F but not 0x1040. A size of 0 never matches, and start <= offset
    // keeps the unsigned subtraction from wrapping.
    const Procedure* procedure =
        found >= 0 && offset - procedures_[found].Offset < procedures_[found].Size ? &procedures_[found] : nullptr;
    // This is a linear search for the first source file with a range holding the offset; End is
    // inclusive, being the range's last byte.
    const auto source = std::find_if(sourceModules_.begin(), sourceModules_.end(), [&](const TRVSourceModuleInfo& s) {
        return std::any_of(s.Ranges.begin(), s.Ranges.end(),
                           [&](const auto& r) { return r.Start <= offset && offset <= r.End; });
    });
    const TRVSourceModuleInfo* sourceModule = source == sourceModules_.end() ? nullptr : &*source;

    if (sourceModule) {
        info.UnitName = UnitName(sourceModule->ModuleIndex, sourceModule);
    } else if (procedure) {
        info.UnitName = UnitName(procedure->ModuleIndex, nullptr);
    }
    // A procedure whose module has no name, found with no source file, yields false rather than a
    // nameless unit.
    if (info.UnitName.empty()) return false;

    if (procedure) {
        info.ProcedureName = DottedProcedureName(Name(procedure->NameIndex));
        info.OffsetFromProcStart = offset - procedure->Offset;
    }
    if (sourceModule) {
        info.SourceName = Name(sourceModule->NameIndex);
        const std::span<const TRVSourceModuleInfo::Line> lines(sourceModule->Lines);
        const auto lineAt = [&](uint32_t at) {
            return FindRecord(lines, at, [](const auto& l) { return l.Offset; }, true);
        };
        const int line = lineAt(offset);
        if (line >= 0) {
            info.LineNumber = lines[line].LineNumber;
            info.OffsetFromLineNumber = offset - lines[line].Offset;
            // The procedure's first line comes from a lookup of its start offset, and it only
            // counts when it is not numbered above the current line.
            const int first = procedure ? lineAt(procedure->Offset) : -1;
            if (first >= 0 && lines[first].LineNumber <= info.LineNumber) {
                info.LineNumberOffsetFromProcedureStart = info.LineNumber - lines[first].LineNumber;
            }
        }
    }
    return true;
}

// Example: "@X@@Y$qv" loses '@' to give "X@@Y$qv", is cut at '$' to "X@@Y", becomes "X..Y", then
// becomes "X.@Y".
std::string DottedProcedureName(std::string name) {
    if (name.empty() || name.front() != '@') return name;
    name.erase(0, 1);
    // When there is no '$', find gives npos, min turns it into size(), and nothing is erased.
    name.erase(std::min(name.find('$'), name.size()));
    std::replace(name.begin(), name.end(), '@', '.');
    // The search resumes two characters on, so "..." is rewritten only once, to ".@.".
    for (size_t at = name.find(".."); at != std::string::npos; at = name.find("..", at + 2)) name[at + 1] = '@';
    return name;
}

}  // namespace crashreport
