#include "crashreport/core/ERTFText.h"

#include "crashreport/core/ETextHelpers.h"

#include <vector>

namespace crashreport {
namespace {

constexpr std::string_view kParagraph = "\\par";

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
    return RTFHeader(font) + "\\f0\\fs" + std::to_string(font.pointSize * 2) + "\r\n";
}

std::string GeneralLine(std::string_view line) {
    const bool endsParagraph = line.ends_with(kParagraph);
    const std::string_view content = endsParagraph ? line.substr(0, line.size() - kParagraph.size()) : line;
    if (content.ends_with(":") && !content.starts_with(" ")) return "\\cf3\\b " + std::string(line) + "\\b0";
    if (content.starts_with("-")) return "\\cf3 " + std::string(line);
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
    const std::string_view code = line.substr(0, semicolon);
    const size_t blank = code.find(' ');
    std::string result = "\\cf5 " + std::string(code.substr(0, blank));
    if (blank != std::string_view::npos) result += "\\b0\\cf7 " + std::string(code.substr(blank));
    if (semicolon != std::string_view::npos) result += "\\cf6 " + std::string(line.substr(semicolon));
    return result;
}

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
        rtf += i == 0 ? "\\cf1\\b " + std::string(lines[i]) + "\\b0" : GeneralLine(lines[i]);
        rtf += "\r\n";
    }
    return rtf + "}";
}

std::string AssemblerTextToRTF(std::string_view text, const TRTFFont& font) {
    std::string rtf = Body(font);
    for (const std::string_view line : Lines(text)) {
        const std::string escaped = TextToRTF(line);
        rtf += AssemblerLine(escaped) + "\\par\r\n";
    }
    return rtf + "}";
}

}  // namespace crashreport
