/*
 * Formats the text columns of the module and process lists from raw paths, sizes, versions and
 * priority values.
 */
#include "crashreport/core/EListTexts.h"

#include "crashreport/core/ECoreText.h"

namespace crashreport {

std::string CleanFileDir(std::string_view fileName) {
    constexpr std::string_view kNtPrefix = "\\??\\";
    if (fileName.starts_with(kNtPrefix)) fileName.remove_prefix(kNtPrefix.size());
    std::string folder = ExtractFilePath(fileName);
    if (folder.size() >= 2 && folder.back() == '\\' && folder[folder.size() - 2] != ':') folder.pop_back();
    return folder;
}

std::string SizeToKbText(uint32_t bytes) {
    if (bytes == 0) return {};
    // Adding 512 in 64 bits rounds half up without overflow: 1535 gives "1 Kb", 1536 gives "2 Kb",
    // and 1 to 511 give "0 Kb".
    return std::to_string((static_cast<uint64_t>(bytes) + 512) / 1024) + " Kb";
}

std::string VersionToMask(std::string_view version) {
    const size_t firstDot = version.find('.');
    if (firstDot == std::string_view::npos) return std::string(version);
    const size_t secondDot = version.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos) return std::string(version);
    // "1.2" has one dot and stays as it is; "10.0.19041" gives "10.0.x".
    return std::string(version.substr(0, secondDot + 1)) + "x";
}

std::string PriorityClassToText(uint32_t priorityClass) {
    switch (priorityClass) {
        case 64: return "Low";
        case 16384: return "Below-Normal";
        case 32: return "Normal";
        case 32768: return "Above-Normal";
        case 128: return "High";
        case 256: return "Real-Time";
        default: return {};
    }
}

std::string NumberOrUnknown(uint32_t n) { return n == 0 ? "??" : std::to_string(n); }

std::string FileVersionToText(uint32_t versionMS, uint32_t versionLS) {
    if (versionMS == 0 && versionLS == 0) return {};
    return std::to_string(versionMS >> 16) + "." + std::to_string(versionMS & 0xFFFF) + "." +
           std::to_string(versionLS >> 16) + "." + std::to_string(versionLS & 0xFFFF);
}

}  // namespace crashreport
