/*
 * Tests BuildGeneralText, which renders a TGeneralFacts record as numbered "  n.m Caption: value"
 * lines under titled sections. It also tests the helpers that turn single values into text.
 * Facts() builds one complete record. Parse reads the text back into section titles and a map from
 * field number to caption and value, and it joins continuation lines of multi-line values. The
 * tests check field order and captions, how numbering holds when options switch fields off, and
 * the formatting of values.
 */
#include "crashreport/report/EReportGeneral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace crashreport {
namespace {

// 2014-06-10 08:05:09, local time.
constexpr TDateTime kStart = 41800 + (8 * 3600 + 5 * 60 + 9) / 86400.0;

// Times are TDateTime days with the time of day as a fraction.
TGeneralFacts Facts() {
    TGeneralFacts facts;
    facts.StartTime = kStart;
    // One day and 2 h 0 min 1 s after the start, shown in field 1.6 as "1 day, 2 hours, 1 second".
    facts.ExceptionTime = kStart + 1 + (2 * 3600 + 1) / 86400.0;
    // 480 minutes is 8 hours, printed as "+0800" on every date.
    facts.UTCOffsetMinutes = 480;
    facts.MainModuleText = "Setup.exe - (Aldenfor installer)";
    facts.MainModuleVersion = "1.0.0.5";
    facts.Parameters = {"a", "b c"};
    // Midnight UTC one day before the start. With the 480-minute offset it prints as 08:00:00
    // +0800.
    facts.BuildTime = 41799;  // 2014-06-09 00:00 UTC
    facts.ExceptionAddress = 0x0040100A;
    facts.ExceptionModuleText = "Setup.exe - (Aldenfor installer)";
    facts.ExceptionModuleVersion = "1.0.0.5";
    facts.ExceptionClassName = "EAccessViolation";
    facts.ExceptionMessage = "Access violation at address 0040100A.";
    facts.ExceptionID = "31C3";
    facts.UserID = "alice";
    facts.UserName = "Alice";
    facts.UserEmail = "alice@example.org";
    facts.Company = "Aldenfor";
    // A CRLF-separated value; the report prints it as a field line plus continuation lines, which
    // Parse joins with "\n".
    facts.Privileges = "SeShutdownPrivilege             - OFF\r\nSeChangeNotifyPrivilege         - ON";
    facts.FormClass = "TfrmZEMB";
    // Each run of control characters becomes one blank. The two tabs become one blank and the
    // blank after them stays, giving "Setup  wizard "; the final CRLF becomes the trailing blank.
    facts.FormText = "Setup\t\t wizard\r\n";
    facts.ControlClass = "TButton";
    facts.ControlText = "&Install";
    facts.ComputerName = "PC1";
    facts.TotalMemory = 2048ull << 20;
    // 1000 MiB plus half a MiB prints as "1001 Mb", so a half rounds up.
    facts.FreeMemory = (1000ull << 20) + (1u << 19);
    facts.TotalDisk = 100ull << 30;
    facts.FreeDisk = (25ull << 30) + (1ull << 29);
    // Milliseconds: 3 hours plus 61 seconds prints as "3 hours, 1 minute, 1 second".
    facts.SystemUpTime = 3 * 3600 * 1000 + 61 * 1000;
    facts.Processor = "Intel(R) Core(TM) i5";
    facts.DisplayMode = "1024 x 768, 32 bit";
    facts.DisplayDPI = "96";
    facts.VideoCard = "VGA (driver 1.0 - RAM 128 MB)";
    facts.Printer = "";
    facts.OSType = "Microsoft Windows XP";
    facts.OSBuild = "2600";
    facts.OSUpdate = "Service Pack 3";
    facts.Language = "Chinese";
    facts.Charset = 134;
    // Each field keeps its blanks, as the DHCP value's trailing blanks show.
    facts.Network = {"192.168.001.010", "255.255.255.000", "192.168.001.001", "192.168.001.001", "", "ON              "};
    return facts;
}

// Section titles in order and each field line as (number, caption, value).
struct Parsed {
    // Section titles in the order they appear.
    std::vector<std::string> titles;
    // Keyed by field number, such as "2.10".
    std::map<std::string, std::pair<std::string, std::string>> fields;
    // Field numbers in the order they appear.
    std::vector<std::string> order;
};

// Looks only at CRLF-terminated lines. A line of two blanks then a digit is a field: the number
// runs to the next blank, and the caption runs from there to ": " with trailing blanks removed.
// Any other line starting with a blank adds to the last field's value. A non-empty line ending in
// ':' is a section title.
Parsed Parse(const std::string& text) {
    Parsed parsed;
    std::string last;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        // Checked before the one-blank case, because field lines also start with a blank.
        if (line.rfind("  ", 0) == 0 && std::isdigit(static_cast<unsigned char>(line[2]))) {
            const size_t blank = line.find(' ', 2);
            const size_t colon = line.find(": ");
            std::string caption = line.substr(blank + 1, colon - blank - 1);
            // Removes any blanks between the caption and its colon, so captions compare as bare
            // words.
            caption.erase(caption.find_last_not_of(' ') + 1);
            last = line.substr(2, blank - 2);
            parsed.fields[last] = {caption, line.substr(colon + 2)};
            parsed.order.push_back(last);
        } else if (line.rfind(" ", 0) == 0) {
            // Leading blanks are stripped and the text is appended after "\n" to the last field's
            // value.
            parsed.fields[last].second += "\n" + line.substr(line.find_first_not_of(' '));
        } else if (!line.empty() && line.back() == ':') {
            parsed.titles.push_back(line.substr(0, line.size() - 1));
        }
    }
    return parsed;
}

// The text opens with a heading line, its CRLF and a blank line.
TEST(ReportGeneralTest, EveryFieldInItsPlace) {
    const TRavelinModuleOptions options("");
    const std::string text = BuildGeneralText(Facts(), options);
    // The heading line is 14 characters, so its CRLF ends at 16 and the blank line's CRLF at 18.
    ASSERT_EQ(text.substr(0, 18), "Ravelin 6.0.12\r\n\r\n");
    // Skips the heading line and its CRLF, so Parse starts at the blank line.
    const Parsed parsed = Parse(text.substr(16));
    // Seven sections, always in this order.
    EXPECT_EQ(parsed.titles, (std::vector<std::string>{"Application", "Exception", "User", "Active Controls", "Computer",
                                                       "Operating System", "Network"}));
    const std::vector<std::tuple<const char*, const char*, std::string>> expected = {
        {"1.1", "Start Date", "Tue, 10 Jun 2014 08:05:09 +0800"},
        {"1.2", "Name/Description", "Setup.exe - (Aldenfor installer)"},
        {"1.3", "Version Number", "1.0.0.5"},
        {"1.4", "Parameters", "\"a\" \"b c\""},
        {"1.5", "Compilation Date", "Mon, 9 Jun 2014 08:00:00 +0800"},
        {"1.6", "Up Time", "1 day, 2 hours, 1 second"},
        {"2.1", "Date", "Wed, 11 Jun 2014 10:05:10 +0800"},
        {"2.2", "Address", "0040100A"},
        {"2.3", "Module Name", "Setup.exe - (Aldenfor installer)"},
        {"2.4", "Module Version", "1.0.0.5"},
        {"2.5", "Type", "EAccessViolation"},
        {"2.6", "Message", "Access violation at address 0040100A."},
        {"2.7", "ID", "31C3"},
        {"2.8", "Count", "1"},
        {"2.9", "Status", "New"},
        {"2.10", "Note", ""},
        {"3.1", "ID", "alice"},
        {"3.2", "Name", "Alice"},
        {"3.3", "Email", "alice@example.org"},
        {"3.4", "Company", "Aldenfor"},
        {"3.5", "Privileges", "SeShutdownPrivilege             - OFF\nSeChangeNotifyPrivilege         - ON"},
        {"4.1", "Form Class", "TfrmZEMB"},
        {"4.2", "Form Text", "Setup  wizard "},
        {"4.3", "Control Class", "TButton"},
        {"4.4", "Control Text", "&Install"},
        {"5.1", "Name", "PC1"},
        {"5.2", "Total Memory", "2048 Mb"},
        {"5.3", "Free Memory", "1001 Mb"},
        {"5.4", "Total Disk", "100 Gb"},
        {"5.5", "Free Disk", "25.5 Gb"},
        {"5.6", "System Up Time", "3 hours, 1 minute, 1 second"},
        {"5.7", "Processor", "Intel(R) Core(TM) i5"},
        {"5.8", "Display Mode", "1024 x 768, 32 bit"},
        {"5.9", "Display DPI", "96"},
        {"5.10", "Video Card", "VGA (driver 1.0 - RAM 128 MB)"},
        {"5.11", "Printer", ""},
        {"6.1", "Type", "Microsoft Windows XP"},
        {"6.2", "Build #", "2600"},
        {"6.3", "Update", "Service Pack 3"},
        {"6.4", "Language", "Chinese"},
        {"6.5", "Charset", "134"},
        {"7.1", "IP Address", "192.168.001.010"},
        {"7.2", "Submask", "255.255.255.000"},
        {"7.3", "Gateway", "192.168.001.001"},
        {"7.4", "DNS 1", "192.168.001.001"},
        {"7.5", "DNS 2", ""},
        {"7.6", "DHCP", "ON              "},
    };
    // Checks the count first, so that parsed.order[i] stays in range in the loop below. Count 2.8,
    // Status 2.9 and Note 2.10 come from the builder itself, not from the facts.
    ASSERT_EQ(parsed.order.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& [number, caption, value] = expected[i];
        SCOPED_TRACE(number);
        EXPECT_EQ(parsed.order[i], number);
        const auto& field = parsed.fields.at(number);
        EXPECT_EQ(field.first, caption);
        EXPECT_EQ(field.second, value);
    }
}

// ReportFields is a bit array: bit n is bit n % 8 of byte n / 8. Fields that are switched off are
// left out, and the remaining fields keep their numbers. After Active Controls is gone, Computer
// is still section 5.
TEST(ReportGeneralTest, SwitchedOffFieldsKeepTheNumbers) {
    TRavelinModuleOptions options("");
    TReportFields fields = options.values().ReportFields;
    // Bit 3 is the fourth field of section 1.
    fields[0] &= ~(1u << 3);  // 1.4 Parameters
    fields[2] &= ~(1u << 3);  // bit 19: 3.5 Privileges
    // Bits 21 to 24 span two bytes: 21, 22 and 23 are in byte 2, and 24 is bit 0 of byte 3.
    for (int bit = 21; bit <= 24; ++bit) fields[bit / 8] &= ~(1u << (bit % 8));  // Active Controls
    options.Set(&TRavelinOptionValues::ReportFields, fields);
    const Parsed parsed = Parse(BuildGeneralText(Facts(), options));
    EXPECT_EQ(parsed.fields.count("1.4"), 0u);
    EXPECT_EQ(parsed.fields.at("1.5").first, "Compilation Date");
    EXPECT_EQ(parsed.fields.at("3.4").first, "Company");
    EXPECT_EQ(parsed.fields.count("3.5"), 0u);
    // With all four of its fields off, the section's title is left out as well.
    EXPECT_EQ(std::count(parsed.titles.begin(), parsed.titles.end(), "Active Controls"), 0);
    EXPECT_EQ(parsed.fields.at("5.1").first, "Name");
}

// Each parameter is quoted and the parameters are joined by one blank. Memory rounds to whole MiB.
// Disk shows GiB with up to two decimals and no trailing zeros, and an empty optional gives "".
TEST(ReportGeneralTest, ValueTexts) {
    EXPECT_EQ(ParametersToText({}), "");
    EXPECT_EQ(ParametersToText({"a", "b"}), "\"a\" \"b\"");
    EXPECT_EQ(MemoryToText(0), "0 Mb");
    // One byte short of 3 MiB still prints as "3 Mb".
    EXPECT_EQ(MemoryToText((3ull << 20) - 1), "3 Mb");
    EXPECT_EQ(DiskToText(std::nullopt), "");
    EXPECT_EQ(DiskToText(1ull << 30), "1 Gb");
    // 1.25 GiB keeps both decimals; a tenth of a GiB prints as "0.1 Gb".
    EXPECT_EQ(DiskToText((1ull << 30) + (1ull << 30) / 4), "1.25 Gb");
    EXPECT_EQ(DiskToText((1ull << 30) / 10), "0.1 Gb");

    TGeneralFacts facts = Facts();
    // A zero address and a zero build time count as unknown: the fields are still listed, with
    // empty values.
    facts.ExceptionAddress = 0;
    facts.BuildTime = 0;
    const Parsed parsed = Parse(BuildGeneralText(facts, TRavelinModuleOptions("")));
    EXPECT_EQ(parsed.fields.at("2.2").second, "");
    EXPECT_EQ(parsed.fields.at("1.5").second, "");
}

// A null type gives a fixed text, and any other type gives its readable name. A message gets a
// period unless it already ends with one, so "" becomes ".", and no message at all gives a fixed
// text.
TEST(ReportGeneralTest, ExceptionTexts) {
    EXPECT_EQ(ExceptionClassText(nullptr), "Unknown exception type");
    EXPECT_EQ(ExceptionClassText(&typeid(std::runtime_error)), "std::runtime_error");
    EXPECT_EQ(ExceptionMessageText(std::nullopt), "Unknown error message.");
    EXPECT_EQ(ExceptionMessageText("Disk full"), "Disk full.");
    EXPECT_EQ(ExceptionMessageText("Disk full."), "Disk full.");
    EXPECT_EQ(ExceptionMessageText(""), ".");
    // AccessViolationMessage adds no final period of its own; ExceptionMessageText adds it.
    EXPECT_EQ(ExceptionMessageText(AccessViolationMessage(0x0040100A, "Setup.exe", false, 0)),
              "Access violation at address 0040100A in module 'Setup.exe'. Read of address 00000000.");
    // The flag picks "Write" over "Read", and both addresses print as eight hex digits.
    EXPECT_EQ(AccessViolationMessage(0x10, "a.dll", true, 0xFFFFFFFF),
              "Access violation at address 00000010 in module 'a.dll'. Write of address FFFFFFFF");
}

}  // namespace
}  // namespace crashreport
