/*
 * Formats the values of the report's general section and writes the section itself.
 * BuildGeneralText adds the seven sections to a TLogItem in their fixed order, each field with its
 * caption from the options and its numbered switch bit in ReportFields. It then puts
 * kReportVersionLine and a blank line in front of the item's text. The helpers above it turn
 * sizes, parameters and exception facts into the wording the report uses.
 */
#include "crashreport/report/EReportGeneral.h"

#include "crashreport/manager/EObjectChecks.h"
#include "crashreport/log/ELogItem.h"

#include <cmath>
#include <cstdio>

namespace crashreport {

std::string MemoryToText(uint64_t bytes) {
    // Adds half a MiB before shifting by 20, which rounds to the nearest MiB: 1.5 MiB (1572864
    // bytes) gives "2 Mb", 1.4 MiB gives "1 Mb".
    return std::to_string((bytes + (1u << 19)) >> 20) + " Mb";
}

std::string DiskToText(std::optional<uint64_t> bytes) {
    if (!bytes) return {};
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(*bytes) / 1073741824.0);
    std::string value = text;
    // "0.##": no trailing zeros, no lone point.
    value.erase(value.find_last_not_of('0') + 1);
    if (value.back() == '.') value.pop_back();
    return value + " Gb";
}

std::string ParametersToText(const std::vector<std::string>& parameters) {
    std::string text;
    for (const std::string& parameter : parameters) {
        if (!text.empty()) text += ' ';
        text += '"' + parameter + '"';
    }
    return text;
}

std::string ExceptionClassText(const std::type_info* type) {
    return type ? ClassName(*type) : "Unknown exception type";
}

std::string ExceptionMessageText(std::optional<std::string_view> message) {
    if (!message) return "Unknown error message.";
    std::string text(*message);
    // An empty message becomes "."; one already ending in a dot is kept.
    if (text.empty() || text.back() != '.') text += '.';
    return text;
}

std::string AccessViolationMessage(uint32_t address, std::string_view moduleName, bool write, uint32_t target) {
    return "Access violation at address " + HexText(address) + " in module '" + std::string(moduleName) + "'. " +
           (write ? "Write" : "Read") + " of address " + HexText(target);
}

std::string BuildGeneralText(const TGeneralFacts& facts, const TRavelinModuleOptions& options) {
    TLogItem item;
    const auto section = [&](TRavelinText caption) { item.AddSection(options.GetExpandedText(caption)); };
    const auto field = [&](TRavelinText caption, int bit, const std::string& value) {
        // ReportFieldOn decides from the field's bit whether the value is shown; the field keeps
        // its place and number either way.
        item.AddValue(options.GetExpandedText(caption), value, ReportFieldOn(options.values().ReportFields, bit));
    };
    // Formats a local TDateTime as RFC 822 text with the zone's offset.
    const auto date = [&](TDateTime time) { return DateTimeToRFC822(time, facts.UTCOffsetMinutes); };

    section(txApplicationHeader);
    field(txStartDate, 0, date(facts.StartTime));
    field(txNameDescription, 1, facts.MainModuleText);
    field(txVersionNumber, 2, facts.MainModuleVersion);
    field(txParameters, 3, ParametersToText(facts.Parameters));
    // BuildTime is UTC, so the offset is added in days before formatting: 480 minutes add 480 /
    // 1440 = 1/3 day. A zero build time leaves the field empty.
    field(txCompilationDate, 4, facts.BuildTime == 0 ? "" : date(facts.BuildTime + facts.UTCOffsetMinutes / 1440.0));
    // Both times are in days, so the difference is the program's run time in days.
    field(txUpTime, 5, DurationToText(facts.ExceptionTime - facts.StartTime));

    section(txExceptionHeader);
    field(txExceptionDate, 6, date(facts.ExceptionTime));
    // A zero address shows as an empty value.
    field(txExceptionAddress, 7, facts.ExceptionAddress == 0 ? "" : HexText(facts.ExceptionAddress));
    field(txExceptionModuleName, 8, facts.ExceptionModuleText);
    field(txExceptionModuleVersion, 9, facts.ExceptionModuleVersion);
    field(txExceptionType, 10, facts.ExceptionClassName);
    field(txExceptionMessage, 11, facts.ExceptionMessage);
    field(txExceptionID, 12, facts.ExceptionID);
    // Each report starts as one new occurrence with an empty note.
    field(txExceptionCount, 13, "1");
    field(txExceptionStatus, 14, "New");
    field(txExceptionNote, 15, "");

    section(txUserHeader);
    field(txUserID, 16, facts.UserID);
    field(txUserName, 17, facts.UserName);
    field(txUserEmail, 18, facts.UserEmail);
    // The company's switch is bit 20 and the privileges' bit 19, although
    // the company is shown first: stored option sets rely on these bits.
    field(txUserCompany, 20, facts.Company);
    field(txUserPrivileges, 19, facts.Privileges);

    section(txActiveControlsHeader);
    field(txFormClass, 21, facts.FormClass);
    field(txFormText, 22, RemoveControlChars(facts.FormText));
    field(txControlClass, 23, facts.ControlClass);
    field(txControlText, 24, RemoveControlChars(facts.ControlText));

    section(txComputerHeader);
    field(txComputerName, 25, facts.ComputerName);
    field(txTotalMemory, 26, MemoryToText(facts.TotalMemory));
    field(txFreeMemory, 27, MemoryToText(facts.FreeMemory));
    field(txTotalDisk, 28, DiskToText(facts.TotalDisk));
    field(txFreeDisk, 29, DiskToText(facts.FreeDisk));
    // Milliseconds become days for DurationToText: one day is 86400000 ms, so one hour is 3600000
    // / 86400000 = 1/24.
    field(txSystemUpTime, 30, DurationToText(facts.SystemUpTime / 86400000.0));
    field(txProcessor, 31, facts.Processor);
    field(txDisplayMode, 32, facts.DisplayMode);
    field(txDisplayDPI, 33, facts.DisplayDPI);
    field(txVideoCard, 34, facts.VideoCard);
    field(txPrinter, 35, facts.Printer);

    section(txOSHeader);
    field(txOSType, 36, facts.OSType);
    field(txOSBuild, 37, facts.OSBuild);
    field(txOSUpdate, 38, facts.OSUpdate);
    field(txOSLanguage, 39, facts.Language);
    // The charset is printed as its number.
    field(txOSCharset, 40, std::to_string(facts.Charset));

    section(txNetworkHeader);
    field(txIPAddress, 41, facts.Network.IPAddress);
    field(txSubmask, 42, facts.Network.Submask);
    field(txGateway, 43, facts.Network.Gateway);
    field(txDNS1, 44, facts.Network.DNS1);
    field(txDNS2, 45, facts.Network.DNS2);
    field(txDHCP, 46, facts.Network.DHCP);

    return std::string(kReportVersionLine) + "\r\n\r\n" + item.GetText();
}

}  // namespace crashreport
