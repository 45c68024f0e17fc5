#pragma once

#include "crashreport/report/EReportGeneral.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The facts of the machine, the user and the program that the general
// section reports, read from Windows. 8-bit text is code page 936. Every
// query gives '', 0 or its documented fallback when Windows does not answer;
// none throws.
namespace crashreport {

struct TMemoryStatus {
    uint64_t Total = 0;  // physical memory, bytes
    uint64_t Free = 0;
};
TMemoryStatus GetMemoryStatus();

struct TDiskSpace {
    std::optional<uint64_t> Total;  // bytes
    std::optional<uint64_t> Free;   // available to the user
};
// The disk whose drive letter starts `fileName`; unknown for other names.
TDiskSpace GetDiskSpace(const std::string& fileName);

// The processor's name; its vendor and identifier when it has none;
// "Unknown processor" when neither is known.
std::string GetProcessorName();
// "1024 x 768, 32 bit" of the screen.
std::string GetDisplayModeText();
// The screen's vertical DPI.
std::string GetDisplayDPIText();
// "adapter (driver version - RAM n MB)" of the first display adapter.
std::string GetVideoCardText();
// "printer (driver version)" of the default printer; '' without one.
std::string GetPrinterText();
// English name of the system's default language ("Chinese").
std::string GetSystemLanguageName();
// The character set of the system code page (134 for 936).
int GetDefaultCharset();

// "010.000.000.001" for "10.0.0.1"; "000.000.000.000" for ''.
std::string FormatIPAddress(std::string_view dotted);
// Every adapter's address, mask, first gateway, first two DNS servers and
// DHCP state, each joined by " - ".
TNetworkFacts GetNetworkFacts();

// One line per privilege of the process's token: its name padded to 31
// characters, then " - ON" or " - OFF".
std::string GetPrivilegesText();
// The machine's registered organisation.
std::string GetRegisteredCompany();
// Class and text of the foreground window; the text's control characters
// become blanks in the report.
std::string GetForegroundWindowClass();
std::string GetForegroundWindowText();

// The module's bare file name, with " - (" + its FileDescription + ")" when
// it has one; '' for no module.
std::string GetModuleText(HMODULE module);

// The command line's parameters after the program's name.
std::vector<std::string> GetCommandLineParameters();

// Fills the user, active-control, computer, operating-system and network
// facts (not the application's or the exception's). A web application
// leaves the active controls empty.
void GatherSystemFacts(TGeneralFacts& facts, bool webApplication);

}  // namespace crashreport
