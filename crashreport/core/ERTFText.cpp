/*
 * Turns plain report text into RTF for three report pages. Each converter starts from the same
 * header (one font and a fixed seven-colour table) plus a size command, then splits the text at
 * CRLF. It picks colour and bold commands for each line from the line's shape, and the \cfN
 * numbers index RTFHeader's colour table. The CPU page also sets tab stops per line, measured
 * through the caller's width function or, without one, at 120 twips a character.
 */
#include "crashreport/core/ERTFText.h"

#include "crashreport/core/ETextHelpers.h"

#include <vector>

namespace crashreport {
namespace {

constexpr std::string_view kParagraph = "\\par";

// Splits at each CRLF and drops a final empty piece, but keeps empty lines inside:
// "a\r\n\r\nb\r\n" gives "a", "", "b".
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const size_t end = text.find("\r\n");
        if (end == std::string_view::npos) {
            if (!text.empty()) lines.push_back(text);
            return lines;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 2);
    }
}

std::string Body(const TRTFFont& font) {
    // \fs counts half-points, so a point size of 8 becomes \fs16.
    return RTFHeader(font) + "\\f0\\fs" + std::to_string(font.pointSize * 2) + "\r\n";
}

std::string GeneralLine(std::string_view line) {
    // The line arrives already escaped. A trailing \par is set aside so that the caption and dash
    // tests see the line's own end, and it is kept in the output.
    const bool endsParagraph = line.ends_with(kParagraph);
    const std::string_view content = endsParagraph ? line.substr(0, line.size() - kParagraph.size()) : line;
    if (content.ends_with(":") && !content.starts_with(" ")) return "\\cf3\\b " + std::string(line) + "\\b0";
    if (content.starts_with("-")) return "\\cf3 " + std::string(line);
    // "Version: 7.2 build 5" gives the key "Version: " in colour 5, "7.2 " in colour 4 and "build
    // 5" in colour 2; a line without ": " is kept as it is.
    const size_t colon = content.find(": ");
    if (colon == std::string_view::npos) return std::string(line);
    const std::string_view key = line.substr(0, colon + 2);
    std::string_view value = line.substr(colon + 2);
    std::string result = "\\cf5 " + std::string(key) + "\\cf4 ";
    const size_t blank = value.find(' ');
    if (blank == std::string_view::npos) return result + std::string(value);
    return result + std::string(value.substr(0, blank + 1)) + "\\cf2 " + std::string(value.substr(blank + 1));
}

std::string AssemblerLine(std::string_view line) {
    if (line.starts_with(";")) return "\\cf4\\b " + std::string(line) + "\\b0";
    const size_t semicolon = line.find(';');
    // Without a ';', substr with npos keeps the whole line as code.
    const std::string_view code = line.substr(0, semicolon);
    const size_t blank = code.find(' ');
    // For "00401000 mov eax, 1 ; x", the address is in colour 5, " mov eax, 1 " in colour 7 and ";
    // x" in colour 6.
    std::string result = "\\cf5 " + std::string(code.substr(0, blank));
    if (blank != std::string_view::npos) result += "\\b0\\cf7 " + std::string(code.substr(blank));
    if (semicolon != std::string_view::npos) result += "\\cf6 " + std::string(line.substr(semicolon));
    return result;
}

constexpr std::string_view kBlockRule = "---------------------";
constexpr std::string_view kColumnGap = "   ";

// "\", "{" and "}" escaped, for text within a line.
std::string EscapeRTF(std::string_view text) { return TextToRTF(text); }

// The pieces of a line cut at each run of two or more blanks.
std::vector<std::string_view> Columns(std::string_view line) {
    std::vector<std::string_view> columns;
    size_t start = line.find_first_not_of(' ');
    while (start != std::string_view::npos) {
        // "EAX: 00000000   EBX: 00000001" gives two columns, since single blanks inside a column
        // do not split it.
        size_t end = line.find("  ", start);
        columns.push_back(line.substr(start, end == std::string_view::npos ? line.npos : end - start));
        if (end == std::string_view::npos) break;
        start = line.find_first_not_of(' ', end);
    }
    return columns;
}

bool IsHexAddress(std::string_view text) {
    // Requires exactly eight upper-case hex digits and a colon, e.g. "0040100A:".
    return text.size() == 9 && text[8] == ':' &&
           text.substr(0, 8).find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

std::string TabStops(const std::vector<int>& positions) {
    // \pard resets the paragraph, so stops set for an earlier line do not carry over.
    std::string stops = "\\pard";
    for (int position : positions) stops += "\\tx" + std::to_string(position);
    return stops + " ";
}

class CPULayout {
public:
    explicit CPULayout(const TRTFTextWidth& width) : width_(width) {}

    std::string Line(std::string_view line, std::string_view next) {
        // The tests run in this order. A dump line is recognised by its two addresses before any
        // column splitting, and a title row only by the rule line that follows it.
        if (line.empty()) return "\\par";
        if (line.front() == '-') return Rules(line);
        if (line.size() >= 31 && IsHexAddress(line.substr(0, 9)) && IsHexAddress(line.substr(21, 9))) {
            return Dump(line);
        }
        const std::vector<std::string_view> columns = Columns(line);
        if (IsRegisterLine(columns)) return Registers(columns);
        if (!next.empty() && next.front() == '-' && next.find(kColumnGap) != std::string_view::npos) {
            return Titles(columns);
        }
        return "\\cf3\\b " + EscapeRTF(line) + "\\cf2\\b0\\par";
    }

private:
    static bool IsRegisterLine(const std::vector<std::string_view>& columns) {
        if (columns.size() != 2) return false;
        for (std::string_view column : columns) {
            if (column.size() < 5 || column[3] != ':' || column[4] != ' ') return false;
        }
        return true;
    }

    int Width(std::string_view text) const { return width_ ? width_(text) : static_cast<int>(text.size()) * 120; }

    // The register line's stops: after a name, after a value and its gap,
    // after the second name.
    std::vector<int> RegisterStops() const {
        const int name = Width("EAX: ");
        const int value = Width("00000000   ");
        // At 120 twips a character, these stops are 600, 1920 and 2520.
        return {name, name + value, 2 * name + value};
    }

    // The dump line's stops: after the slot's address, after its value and
    // gap (where the memory column starts), after the memory's address,
    // after the 16 bytes.
    std::vector<int> DumpStops() const {
        const int address = Width("00000000: ");
        const int value = Width("00000000   ");
        const int bytes = Width("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ");
        // At 120 twips a character, these stops are 1200, 2520, 3720 and 9600.
        return {address, address + value, 2 * address + value, 2 * address + value + bytes};
    }

    std::string Rules(std::string_view line) const {
        if (line.find(kColumnGap) == std::string_view::npos) {
            return "\\cf3 " + std::string(kBlockRule) + "\\cf2\\par";
        }
        // A rule with a column gap becomes two short rules, the second at the memory column's
        // stop.
        return TabStops({DumpStops()[1]}) + "\\cf3 " + std::string(kBlockRule) + "\\tab " +
               std::string(kBlockRule) + "\\cf2\\par";
    }

    std::string Titles(const std::vector<std::string_view>& columns) const {
        std::string text = TabStops({DumpStops()[1]}) + "\\cf3\\b " + EscapeRTF(columns[0]);
        for (size_t i = 1; i < columns.size(); ++i) text += "\\tab " + EscapeRTF(columns[i]);
        return text + "\\cf2\\b0\\par";
    }

    std::string Registers(const std::vector<std::string_view>& columns) const {
        std::string text = TabStops(RegisterStops());
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i != 0) text += "\\tab ";
            // A column "EAX: 00000000" yields the name from its first four characters and the
            // value from the sixth on, skipping the blank.
            text += "\\cf4 " + EscapeRTF(columns[i].substr(0, 4)) + "\\tab \\cf2 " + EscapeRTF(columns[i].substr(5));
        }
        return text + "\\par";
    }

    std::string Dump(std::string_view line) const {
        // "0012FF70: 00401020   0040100A: 8B 00 ..  ........"
        const std::string_view slotAddress = line.substr(0, 9);
        const std::string_view slotValue = line.substr(10, 8);
        const std::string_view memoryAddress = line.substr(21, 9);
        const std::string_view rest = line.substr(31);
        // Takes up to 47 characters of hex bytes (16 pairs and their blanks); the character column
        // follows after a two-blank gap. Only that column is escaped, since the other fields hold
        // hex digits and colons.
        const std::string_view bytes = rest.substr(0, std::min<size_t>(rest.size(), 47));
        const std::string_view chars = rest.size() > 49 ? rest.substr(49) : std::string_view();
        return TabStops(DumpStops()) + "\\cf5 " + std::string(slotAddress) + "\\tab \\cf2 " +
               std::string(slotValue) + "\\tab \\cf5 " + std::string(memoryAddress) + "\\tab \\cf2 " +
               std::string(bytes) + "\\tab \\cf4 " + EscapeRTF(chars) + "\\par";
    }

    // Held by reference: the width function must outlive the layout, as it does within
    // CPUTextToRTF.
    const TRTFTextWidth& width_;
};

}  // namespace

std::string RTFHeader(const TRTFFont& font) {
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset" +
           std::to_string(font.charset) + " " + font.name +
           ";}}\r\n{\\colortbl ;\\red0\\green100\\blue100;\\red0\\green0\\blue0;\\red40\\green40\\blue40;"
           "\\red0\\green0\\blue160;\\red160\\green0\\blue0;\\red80\\green80\\blue80;\\red0\\green100\\blue0;}\r\n";
}

std::string GeneralTextToRTF(std::string_view text, const TRTFFont& font) {
    std::string rtf = Body(font);
    const std::string escaped = TextToRTF(text);
    const std::vector<std::string_view> lines = Lines(escaped);
    for (size_t i = 0; i < lines.size(); ++i) {
        // The first line, the title, gets colour 1 and bold instead of the per-line rules.
        rtf += i == 0 ? "\\cf1\\b " + std::string(lines[i]) + "\\b0" : GeneralLine(lines[i]);
        rtf += "\r\n";
    }
    return rtf + "}";
}

std::string CPUTextToRTF(std::string_view text, const TRTFFont& font, const TRTFTextWidth& textWidth) {
    std::string rtf = Body(font);
    // The CPU text is split raw and escaped piece by piece, because the layout's position tests
    // count characters of the unescaped line.
    const std::vector<std::string_view> lines = Lines(text);
    CPULayout layout(textWidth);
    for (size_t i = 0; i < lines.size(); ++i) {
        // The next line is passed so that a title row can be recognised by the rule beneath it;
        // the last line gets an empty one.
        rtf += layout.Line(lines[i], i + 1 < lines.size() ? lines[i + 1] : std::string_view()) + "\r\n";
    }
    return rtf + "}";
}

std::string AssemblerTextToRTF(std::string_view text, const TRTFFont& font) {
    std::string rtf = Body(font);
    for (const std::string_view line : Lines(text)) {
        const std::string escaped = TextToRTF(line);
        // Each Assembler line becomes its own paragraph.
        rtf += AssemblerLine(escaped) + "\\par\r\n";
    }
    return rtf + "}";
}

}  // namespace crashreport
