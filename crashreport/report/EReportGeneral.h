#pragma once

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ETextHelpers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

// The general section that opens every text report: the version line and
// seven numbered sections (application, exception, user, active controls,
// computer, operating system, network). The log finds reports by these
// numbers ("1.3" the version, "2.7" the Exception ID, "2.8" the count), so
// the order of sections and fields must never change.
namespace crashreport {

inline constexpr char kReportVersionLine[] = "Ravelin 6.0.12";

// The network values, each the adapters' values joined by " - ".
struct TNetworkFacts {
    std::string IPAddress, Submask, Gateway, DNS1, DNS2, DHCP;
};

// What the general section tells, gathered beforehand.
struct TGeneralFacts {
    TDateTime StartTime = 0;  // local times, days since 1899-12-30
    TDateTime ExceptionTime = 0;
    int UTCOffsetMinutes = 0;  // of the local zone
    std::string MainModuleText;
    std::string MainModuleVersion;
    std::vector<std::string> Parameters;  // the command line's, without the program
    TDateTime BuildTime = 0;              // the main module's build time (UTC); 0 when unknown

    uint32_t ExceptionAddress = 0;
    std::string ExceptionModuleText;
    std::string ExceptionModuleVersion;
    std::string ExceptionClassName;
    std::string ExceptionMessage;
    std::string ExceptionID;

    std::string UserID;
    std::string UserName;
    std::string UserEmail;
    std::string Company;
    std::string Privileges;

    std::string FormClass;
    std::string FormText;
    std::string ControlClass;
    std::string ControlText;

    std::string ComputerName;
    uint64_t TotalMemory = 0;  // bytes
    uint64_t FreeMemory = 0;
    std::optional<uint64_t> TotalDisk;  // bytes of the program's disk
    std::optional<uint64_t> FreeDisk;
    uint32_t SystemUpTime = 0;  // milliseconds
    std::string Processor;
    std::string DisplayMode;
    std::string DisplayDPI;
    std::string VideoCard;
    std::string Printer;

    std::string OSType;
    std::string OSBuild;
    std::string OSUpdate;
    std::string Language;
    int Charset = 0;

    TNetworkFacts Network;
};

// kReportVersionLine, an empty line, and the numbered sections; each field
// is shown when its bit of the options' ReportFields is set and keeps its
// number otherwise.
std::string BuildGeneralText(const TGeneralFacts& facts, const TRavelinModuleOptions& options);

// Bytes as whole MiB, rounded, + " Mb".
std::string MemoryToText(uint64_t bytes);
// Bytes in GiB with up to two decimals + " Gb"; '' when unknown.
std::string DiskToText(std::optional<uint64_t> bytes);
// Each parameter in double quotes, separated by one blank.
std::string ParametersToText(const std::vector<std::string>& parameters);

// The exception's class as the report names it: "Unknown exception type"
// when the object is not a valid object (no type).
std::string ExceptionClassText(const std::type_info* type);
// The exception's message with a final "."; "Unknown error message." when
// the object carries none.
std::string ExceptionMessageText(std::optional<std::string_view> message);
// A processor's access violation in the run time's wording: "Access
// violation at address 0040100A in module 'Setup.exe'. Read of address
// 00000000".
std::string AccessViolationMessage(uint32_t address, std::string_view moduleName, bool write, uint32_t target);

}  // namespace crashreport
