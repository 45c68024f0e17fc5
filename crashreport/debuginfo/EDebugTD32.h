#pragma once

#include "crashreport/debuginfo/EDebugLocation.h"
#include "crashreport/debuginfo/EDebugTD32Symbols.h"

#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace crashreport {

// TD32 data that contradicts itself (a directory or record running past the
// data, a count that cannot fit): "Assertion failure (<source>, line <n>)".
class ETD32AssertionFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Walks TD32 debug data: the signature "FB09" or "FB0A" and the offset of
// the subsection directory (u32); the directory header (header size and
// entry size, u16 each; entry count, next directory, flags, u32 each); its
// entries (subsection type and module index, u16 each; offset and size of
// the subsection, u32 each; offsets from the start of the data). Module,
// symbol, source-module and names subsections go to the handlers.
class TRVTD32InfoParser {
public:
    virtual ~TRVTD32InfoParser() = default;

    static bool IsTD32Signature(std::span<const std::byte> data);

protected:
    // Throws ETD32AssertionFailure for malformed data.
    void Analyse(std::span<const std::byte> data);

    // u16 overlay, library, segment count, style; u32 name index; ...
    virtual void AnalyseModule(uint16_t moduleIndex, std::span<const std::byte> subsection) = 0;
    // u32 signature, then records: u16 length (of what follows), u16 type, body.
    virtual void AnalyseAlignSymbols(uint16_t moduleIndex, std::span<const std::byte> subsection) = 0;
    // u16 file count, u16 segment count, u32 file offsets, then per file:
    // u16 segment count, u16 reserved, u32 line-block offsets, {u32 start,
    // u32 end} code ranges, u32 name index; per line block: u16 segment,
    // u16 pair count, u32 code offsets, u16 line numbers.
    virtual void AnalyseSourceModule(uint16_t moduleIndex, std::span<const std::byte> subsection) = 0;
    // u32 count, then per name: u8 length, the characters, a zero byte.
    virtual void AnalyseNames(std::span<const std::byte> subsection) = 0;
};

// One source file of TD32 data with its code ranges and line numbers in the
// code segment.
struct TRVSourceModuleInfo {
    struct Range {
        uint32_t Start;
        uint32_t End;  // last byte
    };
    struct Line {
        uint32_t Offset;
        uint32_t LineNumber;
    };

    uint32_t NameIndex = 0;
    uint16_t ModuleIndex = 0;
    std::vector<Range> Ranges;
    std::vector<Line> Lines;  // sorted by offset
};

// The procedures, source modules, line numbers and names of TD32 data, and
// the lookup of a code offset in them.
class TRVTD32InfoScanner : public TRVTD32InfoParser {
public:
    // Throws ETD32AssertionFailure for malformed data.
    explicit TRVTD32InfoScanner(std::span<const std::byte> data);

    // Unit, procedure and line of `offset` in the code segment; false when
    // no unit holds it.
    bool GetLocation(uint32_t offset, TRVLocationInfo& info) const;

    const std::string& Name(uint32_t index) const;
    const std::vector<std::unique_ptr<TRVSymbolInfo>>& Symbols() const { return symbols_; }
    const std::vector<TRVSourceModuleInfo>& SourceModules() const { return sourceModules_; }

protected:
    void AnalyseModule(uint16_t moduleIndex, std::span<const std::byte> subsection) override;
    void AnalyseAlignSymbols(uint16_t moduleIndex, std::span<const std::byte> subsection) override;
    void AnalyseSourceModule(uint16_t moduleIndex, std::span<const std::byte> subsection) override;
    void AnalyseNames(std::span<const std::byte> subsection) override;

private:
    struct Procedure {
        uint32_t Offset;
        uint32_t Size;
        uint32_t NameIndex;
        uint16_t ModuleIndex;
    };

    std::string UnitName(uint16_t moduleIndex, const TRVSourceModuleInfo* source) const;

    std::vector<std::string> names_;
    std::map<uint16_t, uint32_t> moduleNames_;  // module index -> name index
    std::vector<std::unique_ptr<TRVSymbolInfo>> symbols_;
    std::vector<Procedure> procedures_;
    std::vector<TRVSourceModuleInfo> sourceModules_;
};

// "@System@TObject@Free$qqrv" -> "System.TObject.Free": the "@" dropped, the
// parameter signature from "$" on cut, every "@" a "." and then every ".."
// a ".@". Other names unchanged.
std::string DottedProcedureName(std::string name);

}  // namespace crashreport
