/*
 * Builds the installer's configuration document. ParseValueLines reads name=value lines and checks
 * each name against the installer's element list. BuildAppInfoDocument writes one element per name
 * in that list's order, enciphering the leading values and escaping the rest. Encryption has two
 * stages: EncipherBytes XORs each byte with the key's high byte and advances the key through
 * installer::NextKey. EncodeText then packs each group of up to 3 bytes into 6-bit symbols of the
 * installer's code alphabet.
 */
#include "tools/appinfo-pack/AppInfoEncoder.h"

#include "framework/CodePage.h"
#include "installer/AppInfo.h"
#include "installer/uEncrypt.h"

#include <stdexcept>

namespace tools {
namespace {

std::string Trim(std::string_view text) {
    // Only space, tab and CR count as blanks, which also strips the CR from lines split at LF.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Escapes only the three characters that matter in element text, since the values never go into
// attributes.
std::string EscapeXml(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// Converting back and comparing catches characters code page 936 lacks, because any lost character
// makes the round trip differ.
std::string ToCp936Exactly(const std::string& name, const std::string& utf8) {
    const std::string narrow = framework::Utf8ToCp936(utf8);
    if (framework::Cp936ToUtf8(narrow) != utf8) {
        throw std::runtime_error("value of " + name + " holds characters that code page 936 cannot carry");
    }
    return narrow;
}

}  // namespace

std::string EncipherBytes(std::string_view plain, uint16_t key) {
    std::string enciphered(plain.size(), '\0');
    for (size_t i = 0; i < plain.size(); ++i) {
        // The next key is derived from the enciphered byte, so deciphering can follow the same key
        // sequence from the stored bytes alone.
        const auto byte = static_cast<uint8_t>(static_cast<uint8_t>(plain[i]) ^ (key >> 8));
        enciphered[i] = static_cast<char>(byte);
        key = installer::NextKey(key, byte);
    }
    return enciphered;
}

std::string EncodeText(std::string_view bytes) {
    std::string text;
    // A group of n bytes yields n + 1 symbols: 1 byte (8 bits) takes 2, 2 bytes take 3 and 3 bytes
    // exactly 4, so 5 bytes give 4 + 3 = 7 symbols.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - i);
        uint32_t value = 0;
        // Bytes enter the value low byte first, and symbols are taken from the low 6 bits upward.
        for (size_t j = 0; j < count; ++j) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + j])) << (8 * j);
        for (size_t j = 0; j <= count; ++j) text += installer::kCodeAlphabet[(value >> (6 * j)) & 63];
    }
    return text;
}

std::string Encrypt(std::string_view plain, uint16_t key) { return EncodeText(EncipherBytes(plain, key)); }

std::map<std::string, std::string> ParseValueLines(std::string_view utf8) {
    std::map<std::string, std::string> values;
    size_t lineNumber = 0;
    // Splits at LF; a last line without LF is taken whole and empties the input, and every line,
    // blank or not, counts toward the numbers in messages.
    while (!utf8.empty()) {
        const size_t end = utf8.find('\n');
        const std::string_view line = utf8.substr(0, end);
        utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 1);
        ++lineNumber;
        const std::string trimmed = Trim(line);
        // A comment must start the trimmed line, so a '#' later in a value is kept.
        if (trimmed.empty() || trimmed[0] == '#') continue;
        // Splits at the first '=', so a value may itself contain '='.
        const size_t equals = trimmed.find('=');
        if (equals == std::string::npos) {
            throw std::runtime_error("line " + std::to_string(lineNumber) + ": expected name=value");
        }
        const std::string name = Trim(trimmed.substr(0, equals));
        bool known = false;
        // The name must equal one element name converted to UTF-8, letter case included.
        for (std::wstring_view element : installer::kAppInfoElements) {
            known = known || framework::WideToUtf8(element) == name;
        }
        if (!known) throw std::runtime_error("line " + std::to_string(lineNumber) + ": unknown element " + name);
        // emplace refuses a second entry, and the error gives the line number of the repeat.
        if (!values.emplace(name, Trim(trimmed.substr(equals + 1))).second) {
            throw std::runtime_error("line " + std::to_string(lineNumber) + ": " + name + " given twice");
        }
    }
    return values;
}

std::string BuildAppInfoDocument(const std::map<std::string, std::string>& values) {
    std::string document = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<AppInfo>\r\n";
    for (size_t i = 0; i < installer::kAppInfoElements.size(); ++i) {
        const std::string name = framework::WideToUtf8(installer::kAppInfoElements[i]);
        const auto found = values.find(name);
        const std::string value = found == values.end() ? std::string() : found->second;
        // Elements before kAppInfoValueCount are enciphered with the configuration key and the
        // rest written as escaped UTF-8; an empty value enciphers to an empty element.
        const std::string text = i < installer::kAppInfoValueCount
                                     ? Encrypt(ToCp936Exactly(name, value), installer::kConfigurationKey)
                                     : EscapeXml(value);
        document += "\t<" + name + ">" + text + "</" + name + ">\r\n";
    }
    document += "</AppInfo>\r\n";
    return document;
}

}  // namespace tools
