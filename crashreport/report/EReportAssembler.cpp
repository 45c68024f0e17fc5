/*
 * Produces the assembler section of a crash report from the live memory of this process. Listing
 * copies the readable bytes around the fault address, finds where instructions start before it and
 * disassembles forward. The disassembler's OnValue callback adds procedure names, quoted text or
 * class names to operands, and AddInstruction inserts a source header whenever the procedure or
 * line changes. Build then cuts everything above the faulting procedure's header and lines the
 * comments up in one column, and BuildAssemblerText joins the lines with CRLF under a caption and
 * a rule.
 */
#include "crashreport/report/EReportAssembler.h"

#include "crashreport/core/ETextHelpers.h"
#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/machinecode/EDisAsm.h"
#include "crashreport/machinecode/EHookDecoder.h"
#include "crashreport/manager/EObjectChecks.h"

#include <algorithm>
#include <span>
#include <vector>

namespace crashreport {
namespace {

// Bytes read on each side of the fault address.
constexpr uint32_t kWindow = 70;
constexpr size_t kInstructionsBefore = 10;
constexpr size_t kQuotedText = 32;
constexpr std::string_view kCommentSeparator = "  ; ";
constexpr std::string_view kExceptionMark = "<-- EXCEPTION";

// Addresses here are 32-bit; this turns one into a pointer for the memory helpers.
const void* Pointer(uint32_t address) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(address)); }

// Joins unit, class and procedure with dots and skips empty parts: unit "Main", no class and
// procedure "Run" give "Main.Run".
std::string JoinNames(const TRavelinDebugInfo& info) {
    std::string name;
    for (const std::string* part : {&info.UnitName, &info.ClassName, &info.ProcedureName}) {
        if (part->empty()) continue;
        if (!name.empty()) name += '.';
        name += *part;
    }
    return name;
}

// "  ; 'text'" for an address holding text: printable characters up to a
// terminating zero or 32 of them; '' when it holds none.
std::string QuotedText(uint32_t address) {
    // Asks for one byte past the 32 shown, so that a zero right after 32 characters still counts
    // as terminating.
    const std::span<const uint8_t> bytes = ReadableBytes(Pointer(address), kQuotedText + 1);
    size_t length = 0;
    while (length < bytes.size() && length < kQuotedText && bytes[length] != 0) {
        const uint8_t c = bytes[length];
        if (c >= 127 || (c < 32 && c != '\t' && c != '\r' && c != '\n')) return {};
        ++length;
    }
    const bool terminated = length < bytes.size() && bytes[length] == 0;
    // Unterminated text must show at least 4 characters, so two letters at the end of the readable
    // bytes give no comment; 32 characters without a zero get "..." below.
    if (length == 0 || (!terminated && length < 4)) return {};
    std::string text(kCommentSeparator);
    text += '\'';
    // Tab, CR and LF are shown as dots, so the comment stays on one line.
    for (size_t i = 0; i < length; ++i) text += bytes[i] < 32 ? '.' : static_cast<char>(bytes[i]);
    text += '\'';
    if (!terminated) text += "...";
    return text;
}

class Listing {
public:
    Listing(uint32_t exceptAddress, const TSourceLookup& lookup) : exceptAddress_(exceptAddress), lookup_(lookup) {
        // The callback captures this, so a Listing must stay where it was built;
        // BuildAssemblerText uses it only as a temporary.
        disasm_.OnValue = [this](const TDisAsmValue& value, std::string_view line, std::string& operand) {
            operand += Comment(value.Value, line);
        };
    }

    std::vector<std::string> Build() {
        const uint32_t after = GetReadableSize(Pointer(exceptAddress_), kWindow + 1);
        // No readable byte at the fault address means no listing at all.
        if (after == 0) return {};
        // Starts 70 bytes before the fault, or at 0 for lower addresses, and the loop below moves
        // forward past unreadable bytes, so the window begins at the first readable byte before
        // the fault.
        uint32_t start = exceptAddress_ >= kWindow ? exceptAddress_ - kWindow : 0;
        while (start < exceptAddress_ && GetReadableSize(Pointer(start), 1) == 0) ++start;
        windowStart_ = start;
        const std::span<const uint8_t> window = ReadableBytes(Pointer(start), exceptAddress_ - start + after);
        // Decoding works on this copy; an address maps to index address - windowStart_.
        code_.assign(window.begin(), window.end());

        std::vector<uint32_t> before = InstructionsBefore();
        // Keeps only the 10 starts nearest to the fault.
        if (before.size() > kInstructionsBefore) before.erase(before.begin(), before.end() - kInstructionsBefore);
        uint32_t address = before.empty() ? exceptAddress_ : before.front();
        const uint32_t end = windowStart_ + static_cast<uint32_t>(code_.size());
        while (address < end) {
            const std::span<const uint8_t> rest(code_.data() + (address - windowStart_), end - address);
            uint32_t size = 0;
            std::string text = disasm_.Disassemble(rest, address, size);
            // A zero size, or one running past the copied bytes, ends the listing.
            if (size == 0 || size > rest.size()) break;
            AddInstruction(address, std::move(text));
            // The faulting instruction itself never ends the listing; after it, the first
            // instruction whose first byte is 0xC2 to 0xCB is listed and then ends it.
            if (address > exceptAddress_ && rest[0] >= 0xC2 && rest[0] <= 0xCB) break;
            address += size;
        }
        // faultHeader_ indexes the header line, not its ";" separator, so the listing then begins
        // with the faulting procedure's header.
        if (faultHeader_ != kNone) lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(faultHeader_));
        if (!lines_.empty() && lines_.front() == ";") lines_.erase(lines_.begin());
        AlignComments();
        return std::move(lines_);
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // The starts of the instructions before the fault address, decoded from
    // the first start in the window that leads exactly to it: the window may
    // begin inside an instruction or in data, and decoding from there can
    // step over the fault address.
    std::vector<uint32_t> InstructionsBefore() const {
        const uint32_t span = exceptAddress_ - windowStart_;
        // Tries each offset from the window start, and the first whose chain of decoded lengths
        // lands exactly on the fault wins: if decoding from offset 0 steps from 68 to 72 over a
        // fault at 70, offset 1 is tried next. The result is empty when no offset fits or the
        // window starts at the fault.
        for (uint32_t first = 0; first < span; ++first) {
            std::vector<uint32_t> starts;
            uint32_t at = first;
            while (at < span) {
                TDecodedInstruction info;
                DecodeInstruction(std::span<const uint8_t>(code_).subspan(at), info);
                starts.push_back(windowStart_ + at);
                at += info.Length;
            }
            if (at == span) return starts;
        }
        return {};
    }

    std::string Comment(uint32_t value, std::string_view line) {
        // Call targets are named only from the source lookup, and only for results of procedure
        // kind or above; they never get a text or class comment.
        if (line.substr(0, 4) == "call") {
            TRavelinDebugInfo info;
            if (lookup_ && lookup_(value, info) && info.Kind >= TRavelinDebugKind::Procedure) {
                std::string name = std::string(kCommentSeparator) + JoinNames(info);
                if (info.Line != 0) name += " (Line=" + std::to_string(info.Line) + ")";
                return name;
            }
            return {};
        }
        if (line.substr(0, 4) == "push") {
            // A pushed value that points at text is quoted; otherwise it falls through to the
            // object check below.
            if (std::string text = QuotedText(value); !text.empty()) return text;
        }
        // Any value that points at an object with run-time type information is named by its class.
        if (const std::type_info* type = ObjectTypeInfo(Pointer(value))) {
            return std::string(kCommentSeparator) + ClassName(*type);
        }
        return {};
    }

    void AddInstruction(uint32_t address, std::string text) {
        TRavelinDebugInfo info;
        const bool known = lookup_ && lookup_(address, info);
        // The procedure keeps a trailing blank so it can be joined to "(Line=...)" below; that
        // blank is cut when there is no line part.
        const std::string procedure = known && !JoinNames(info).empty() ? JoinNames(info) + " " : std::string();
        const std::string line = known && info.Line != 0 ? "Line=" + std::to_string(info.Line) +
                                                               " - Offset=" + std::to_string(info.LineOffset)
                                                         : std::string();
        // A header is emitted when the procedure or line changes, unless the instruction has
        // neither; the state still resets in that case, so code returning to a known procedure
        // gets its header again.
        if ((procedure != procedure_ || line != line_) && !(procedure.empty() && line.empty())) {
            // Headers read "Main.Run (Line=12 - Offset=3)", "Main.Run" or "Line=12 - Offset=3".
            const std::string header = procedure.empty() ? line
                                       : line.empty()    ? procedure.substr(0, procedure.size() - 1)
                                                         : procedure + "(" + line + ")";
            // A ";" line separates each header from the instructions above it, except at the top.
            if (!lines_.empty()) lines_.push_back(";");
            // Keeps the last new procedure starting at or before the fault; Build drops every line
            // above its header.
            if (!procedure.empty() && procedure != procedure_ && address <= exceptAddress_) {
                faultHeader_ = lines_.size();
            }
            lines_.push_back("; " + header);
            lines_.push_back("; " + std::string(header.size(), '-'));
        }
        procedure_ = procedure;
        line_ = line;

        std::string listed = HexText(address) + "  " + text;
        // The mark goes right after the first comment separator, in front of any existing comment,
        // or is appended with a separator of its own.
        if (address == exceptAddress_) {
            const size_t separator = listed.find(kCommentSeparator);
            if (separator == std::string::npos) {
                listed += std::string(kCommentSeparator) + std::string(kExceptionMark);
            } else {
                listed.insert(separator + kCommentSeparator.size(), std::string(kExceptionMark) + " ");
            }
        }
        lines_.push_back(std::move(listed));
    }

    // The comments of the instruction lines start in one column: two
    // blanks after the longest instruction.
    void AlignComments() {
        const auto codeLength = [](const std::string& line) {
            // The length of the part before the first ';', without trailing blanks.
            const size_t semicolon = line.find(';');
            const std::string_view code = std::string_view(line).substr(0, semicolon);
            const size_t last = code.find_last_not_of(' ');
            return last == std::string_view::npos ? 0 : last + 1;
        };
        size_t column = 0;
        for (const std::string& line : lines_) {
            // With instruction parts of 18 and 25 characters, every comment starts at column 27.
            if (!line.empty() && line.front() != ';') column = std::max(column, codeLength(line) + 2);
        }
        for (std::string& line : lines_) {
            if (line.empty() || line.front() == ';') continue;
            const size_t semicolon = line.find(';');
            // Lines without a comment, or whose comment already starts at or past the column, stay
            // as they are.
            if (semicolon == std::string::npos || semicolon >= column) continue;
            const size_t code = codeLength(line);
            line = line.substr(0, code) + std::string(column - code, ' ') + line.substr(semicolon);
        }
    }

    uint32_t exceptAddress_;
    // Held by reference, so the lookup given to BuildAssemblerText must outlive the Listing.
    const TSourceLookup& lookup_;
    TDisAsm disasm_;
    // Address of code_[0].
    uint32_t windowStart_ = 0;
    std::vector<uint8_t> code_;
    std::vector<std::string> lines_;
    std::string procedure_;
    std::string line_;
    // Index in lines_ of the faulting procedure's header; kNone while there is none.
    size_t faultHeader_ = kNone;
};

}  // namespace

TSourceLookup ModulesSourceLookup(TRavelinModulesList& modules) {
    return [&modules](uint32_t address, TRavelinDebugInfo& info) {
        return GetAddressInfo(modules, address, 0, info, 0, 0);
    };
}

TAssemblerListing BuildAssemblerText(uint32_t exceptAddress, const TSourceLookup& lookup,
                                     const TRavelinModuleOptions& options) {
    const std::vector<std::string> lines = Listing(exceptAddress, lookup).Build();
    const std::string caption = options.GetExpandedText(txDialogAssemblerHeader);
    // The rule is at least one wider than the caption, for the ':' after it, and as wide as the
    // longest listing line.
    size_t width = caption.size() + 1;
    TAssemblerListing listing;
    for (const std::string& line : lines) {
        width = std::max(width, line.size());
        listing.Text += line + "\r\n";
    }
    // An empty listing still gets its caption and rule, with an empty Text.
    listing.Header = caption + ":\r\n" + std::string(width, '-');
    return listing;
}

}  // namespace crashreport
