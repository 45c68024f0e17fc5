/*
 * Applies "Name = value" settings text to a module's crash-reporter options. ApplyOptionSettings
 * reads the text a line at a time, trims it and skips blank and '#' lines. ExceptionFilter and
 * FreezeActivate are handled directly; every other name is looked up in a static table of pointers
 * to TRavelinOptionValues members. std::visit then picks the parsing by the member's type: strings
 * are taken as given, while numbers and enums go through ParseNumber, bounded by their width.
 * Every error is an EOptionSettingsError that starts with the line number.
 */
#include "tools/rvdata/OptionSettings.h"

#include <charconv>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace rvdata {
namespace {

using crashreport::TRavelinOptionValues;

using TField = std::variant<std::string TRavelinOptionValues::*, uint8_t TRavelinOptionValues::*,
                            uint16_t TRavelinOptionValues::*, uint32_t TRavelinOptionValues::*,
                            crashreport::TEmailSendMode TRavelinOptionValues::*,
                            crashreport::TWebSendMode TRavelinOptionValues::*>;

// The settings a module's text may give: the dialog, the log and the
// delivery roads with their addresses.
const std::map<std::string, TField, std::less<>>& Fields() {
    // Built once, on the first call; std::less<> lets find take the string_view name without
    // building a std::string.
    static const std::map<std::string, TField, std::less<>> fields = {
        {"ExceptionDialogType", &TRavelinOptionValues::ExceptionDialogType},
        {"DialogOptions", &TRavelinOptionValues::DialogOptions},
        {"HandlingOptions", &TRavelinOptionValues::HandlingOptions},
        {"TerminateOperation", &TRavelinOptionValues::TerminateOperation},
        {"FreezeTimeout", &TRavelinOptionValues::FreezeTimeout},
        {"SaveLogFile", &TRavelinOptionValues::SaveLogFile},
        {"OutputPath", &TRavelinOptionValues::OutputPath},
        {"LogOptions", &TRavelinOptionValues::LogOptions},
        {"LogMaxReports", &TRavelinOptionValues::LogMaxReports},
        {"AttachOption", &TRavelinOptionValues::AttachOption},
        {"SendOptions", &TRavelinOptionValues::SendOptions},
        {"EmailSendMode", &TRavelinOptionValues::EmailSendMode},
        {"EmailAddresses", &TRavelinOptionValues::EmailAddresses},
        {"EmailSubject", &TRavelinOptionValues::EmailSubject},
        {"SMTPFrom", &TRavelinOptionValues::SMTPFrom},
        {"SMTPHost", &TRavelinOptionValues::SMTPHost},
        {"SMTPPort", &TRavelinOptionValues::SMTPPort},
        {"WebSendMode", &TRavelinOptionValues::WebSendMode},
        {"TrackerURL", &TRavelinOptionValues::TrackerURL},
        {"TrackerPort", &TRavelinOptionValues::TrackerPort},
    };
    return fields;
}

// Strips spaces, tabs and carriage returns, so files with CRLF line ends parse as well; a line of
// only blanks gives an empty view.
std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Takes decimal, or hexadecimal after 0x or 0X, with no sign; for example "0x1F" with maximum 255
// gives 31, while "256" throws.
uint32_t ParseNumber(std::string_view text, uint32_t maximum, const std::string& where) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end check rejects trailing text such as "12abc"; a bare "0x" leaves the text empty and
    // is refused too.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > maximum) {
        throw EOptionSettingsError(where + ": \"" + std::string(text) + "\" is not a number up to " +
                                   std::to_string(maximum));
    }
    return static_cast<uint32_t>(value);
}

// "class, type, dialog, handler, action[, message]", the numbers as the
// filter's fields take them.
crashreport::TRavelinExceptionFilter ParseFilter(std::string_view text, const std::string& where) {
    // The text is split at the first five commas only: once five parts exist, the rest, commas
    // included, becomes the message. "E, 1, 0, 0, 2, a, b" gives the message "a, b".
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t comma = parts.size() < 5 ? text.find(',', start) : std::string_view::npos;
        parts.push_back(Trim(text.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Fewer than four commas leaves fewer than five parts, and the filter is refused.
    if (parts.size() < 5 || parts[0].empty()) {
        throw EOptionSettingsError(where + ": \"" + std::string(text) +
                                   "\" is no filter (class, type, dialog, handler, action[, message])");
    }
    crashreport::TRavelinExceptionFilter filter;
    // Every filter from text is active.
    filter.Active = 1;
    filter.ExceptionClassName = parts[0];
    // Each number is bounded before the narrowing cast, so the cast never drops bits: type and
    // handler take 0 to 2, dialog 0 to 4, and action 0 to 2.
    filter.ExceptionType = static_cast<uint8_t>(ParseNumber(parts[1], 2, where));
    filter.FilterDialogType = static_cast<uint8_t>(ParseNumber(parts[2], 4, where));
    filter.FilterHandlerType = static_cast<uint8_t>(ParseNumber(parts[3], 2, where));
    filter.ActionType = static_cast<uint8_t>(ParseNumber(parts[4], 2, where));
    if (parts.size() > 5) filter.ExceptionMessage = parts[5];
    return filter;
}

}  // namespace

// Every line counts toward lineNumber, blank and comment lines included, so a reported line
// matches the file; a last line without '\n' is still read.
void ApplyOptionSettings(std::string_view text, crashreport::TRavelinModuleOptions& options) {
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        // '#' marks a comment only as the first character after trimming; a '#' later in the line
        // belongs to the value.
        if (line.empty() || line.front() == '#') continue;
        const std::string where = "line " + std::to_string(lineNumber);
        // The split is at the first '=', so values may contain '='.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) throw EOptionSettingsError(where + ": no '=' in \"" + std::string(line) + "\"");
        const std::string_view name = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        // These two names are handled before the table lookup because neither is a plain field:
        // each ExceptionFilter line adds one more filter, and FreezeActivate goes through its own
        // setter and accepts only 0 or 1.
        if (name == "ExceptionFilter") {
            options.ExceptionsFilters().Add(ParseFilter(value, where));
            continue;
        }
        if (name == "FreezeActivate") {
            options.SetFreezeActivate(ParseNumber(value, 1, where) != 0);
            continue;
        }
        // Names are matched case-sensitively.
        const auto field = Fields().find(name);
        if (field == Fields().end()) throw EOptionSettingsError(where + ": unknown setting \"" + std::string(name) + "\"");
        std::visit(
            [&](auto member) {
                using Value = std::remove_reference_t<decltype(std::declval<TRavelinOptionValues>().*member)>;
                if constexpr (std::is_same_v<Value, std::string>) {
                    options.Set(member, std::string(value));
                } else if constexpr (std::is_enum_v<Value>) {
                    using Byte = std::underlying_type_t<Value>;
                    // An enum is bounded by its underlying type; an 8-bit one, for example, takes
                    // 0 to 255.
                    options.Set(member, static_cast<Value>(ParseNumber(value, std::numeric_limits<Byte>::max(), where)));
                } else {
                    // An integer field is bounded by its own width; a uint16_t port, for example,
                    // takes up to 65535.
                    options.Set(member, static_cast<Value>(ParseNumber(value, std::numeric_limits<Value>::max(), where)));
                }
            },
            field->second);
    }
}

}  // namespace rvdata
