/*
 * Tests the getters that gather facts for the computer, operating-system and network parts of the
 * general section. Each result is checked against Windows APIs or against the fixed text shape the
 * report needs. Values depend on the machine, so most checks use patterns and bounds instead of
 * exact values. FormatIPAddress, the only function with fixed inputs, is tested on its own.
 */
#include "crashreport/report/EReportSystemFacts.h"

#include "crashreport/core/EOSInfo.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace crashreport {
namespace {

// Each of the four parts is padded to three digits. Any input that is not four dot-separated
// numbers gives all zeros.
TEST(ReportSystemFactsTest, IPAddressesAreZeroPadded) {
    EXPECT_EQ(FormatIPAddress("10.0.0.1"), "010.000.000.001");
    EXPECT_EQ(FormatIPAddress("192.168.100.255"), "192.168.100.255");
    // Empty text, fewer than four parts and an empty part all give the all-zero address.
    EXPECT_EQ(FormatIPAddress(""), "000.000.000.000");
    EXPECT_EQ(FormatIPAddress("junk"), "000.000.000.000");
    EXPECT_EQ(FormatIPAddress("10.0.0"), "000.000.000.000");
    EXPECT_EQ(FormatIPAddress("10.0..1"), "000.000.000.000");
    // A trailing blank is accepted.
    EXPECT_EQ(FormatIPAddress("10.0.0.1 "), "010.000.000.001");
}

TEST(ReportSystemFactsTest, MachineFactsAgreeWithWindows) {
    // The total must match GlobalMemoryStatusEx exactly. Free memory changes between calls, so it
    // is only bounded.
    const TMemoryStatus memory = GetMemoryStatus();
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(memory.Total, status.ullTotalPhys);
    // Free memory must be above zero and no more than the total.
    EXPECT_GT(memory.Free, 0u);
    EXPECT_LE(memory.Free, memory.Total);

    // The drive that holds this test program must report both sizes.
    const TDiskSpace disk = GetDiskSpace(GetModuleName(nullptr));
    ASSERT_TRUE(disk.Total && disk.Free);
    EXPECT_LE(*disk.Free, *disk.Total);
    // A network share path gives no total.
    EXPECT_FALSE(GetDiskSpace("\\\\server\\share\\x.exe").Total);

    EXPECT_TRUE(std::regex_match(GetDisplayModeText(), std::regex(R"(\d+ x \d+, \d+ bit)"))) << GetDisplayModeText();
    // The width comes first in the display mode, and it must match the screen width from
    // GetSystemMetrics.
    EXPECT_EQ(GetDisplayModeText().substr(0, GetDisplayModeText().find(' ')),
              std::to_string(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_TRUE(std::regex_match(GetDisplayDPIText(), std::regex(R"(\d+)")));
    EXPECT_FALSE(GetProcessorName().empty());
    EXPECT_TRUE(std::regex_match(GetVideoCardText(), std::regex(R"(.* \(driver .* - RAM \d+ MB\))")))
        << GetVideoCardText();
    EXPECT_FALSE(GetSystemLanguageName().empty());
    // Code page 936 must give charset 134 and code page 1252 charset 0. Any other code page
    // compares the value with itself, so it is not checked.
    EXPECT_EQ(GetDefaultCharset(), GetACP() == 936 ? 134 : GetACP() == 1252 ? 0 : GetDefaultCharset());
}

TEST(ReportSystemFactsTest, NetworkAndPrivilegesKeepTheirForms) {
    const TNetworkFacts network = GetNetworkFacts();
    // Each address field is one zero-padded address, or several joined by " - ".
    const std::regex addresses(R"((\d{3}\.\d{3}\.\d{3}\.\d{3})( - \d{3}\.\d{3}\.\d{3}\.\d{3})*)");
    for (const std::string* value : {&network.IPAddress, &network.Submask, &network.Gateway, &network.DNS1,
                                     &network.DNS2}) {
        if (!value->empty()) {
            EXPECT_TRUE(std::regex_match(*value, addresses)) << *value;
        }
    }
    if (!network.DHCP.empty()) {
        // Each DHCP entry is "ON  " or "OFF " followed by twelve blanks, and entries are joined by
        // " - ".
        EXPECT_TRUE(std::regex_match(network.DHCP, std::regex(R"((ON  |OFF )            ( - (ON  |OFF )            )*)")))
            << network.DHCP;
    }

    const std::string privileges = GetPrivilegesText();
    ASSERT_FALSE(privileges.empty());
    size_t start = 0;
    // Uses <= so that a last line without a CRLF is checked too.
    while (start <= privileges.size()) {
        size_t end = privileges.find("\r\n", start);
        if (end == std::string::npos) end = privileges.size();
        const std::string line = privileges.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(Se\w+ *( - ON| - OFF))"))) << line;
        // Privilege names are padded, so " - ON" or " - OFF" starts at column 31 or later.
        EXPECT_GE(line.find(" - O"), 31u) << line;
        start = end + 2;
    }
}

TEST(ReportSystemFactsTest, GatheredFactsFillTheGeneralSection) {
    TGeneralFacts facts;
    // The active-form and control fields are not filled by this call, so FormClass stays empty.
    GatherSystemFacts(facts, true);
    EXPECT_EQ(facts.ComputerName, GetComputerNameStr());
    EXPECT_EQ(facts.OSType, GetOSName());
    EXPECT_EQ(facts.FormClass, "");
    EXPECT_GT(facts.SystemUpTime, 0u);
    EXPECT_FALSE(facts.Processor.empty());
    // The module text begins with the file name, and a null handle means this program.
    EXPECT_EQ(GetModuleText(GetModuleHandleW(nullptr)).substr(0, 32), "crashreport_reporttext_tests.exe");
    EXPECT_EQ(GetModuleText(nullptr).substr(0, 32), "crashreport_reporttext_tests.exe");
    // A handle that is not a loaded module gives an empty text.
    EXPECT_EQ(GetModuleText(reinterpret_cast<HMODULE>(0x10)), "");
    // The test program is expected to run with no command-line parameters.
    EXPECT_TRUE(GetCommandLineParameters().empty());
}

}  // namespace
}  // namespace crashreport
