/*
 * Builds the text of a crash report for tests that parse reports, with its varying values held as
 * plain fields. Text lays out the parts in the report's order. It takes the general sections from
 * TLogItem and draws the tables with Row and Table, which pad cells to shared column widths and
 * end every line with CRLF. The two flags swap the assembler listing and the CPU section for their
 * empty forms.
 */
#pragma once

#include "crashreport/log/ELogItem.h"

#include <algorithm>
#include <string>
#include <vector>

namespace crashreport::testing {

// A text report laid out as the report builder writes one: the version
// line, the numbered general sections, the call-stack table with its thread
// headers ("Kind: ID=n; Priority=p; Class=c; [Main]"), the modules and
// processes tables, the assembler listing and the CPU section.
struct SampleReport {
    // The defaults give a complete report, and tests change single fields to vary it.
    // applicationVersion recurs in the general section and in the module and process tables.
    std::string version = "6.0.12";
    std::string applicationVersion = "1.0.0.5";
    std::string exceptionId = "31C3";
    std::string count = "1";
    std::string message = "Access violation at address 0040100A. Read of address 00000000";
    std::string user = "alice";
    // When false, the section keeps its heading and a short rule but has no content.
    bool withAssembler = true;
    bool withCpu = true;

    std::string Text() const;
};

// Cells shorter than their width are padded with spaces; longer cells, and cells past the last
// width, go in as they are. Row({"ab"}, {4}) gives "|ab  |\r\n".
inline std::string Row(const std::vector<std::string>& cells, const std::vector<size_t>& widths) {
    std::string row = "|";
    for (size_t i = 0; i < cells.size(); ++i) {
        std::string cell = cells[i];
        if (i < widths.size() && cell.size() < widths[i]) cell.append(widths[i] - cell.size(), ' ');
        row += cell + "|";
    }
    return row + "\r\n";
}

inline std::string Table(const std::string& caption, const std::vector<std::string>& titles,
                         const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    // Each column is as wide as the widest of its title and its cells, and at least 8.
    for (const std::string& title : titles) widths.push_back(std::max<size_t>(title.size(), 8));
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    // n columns have n + 1 bars, so two titles of width 8 give a rule of 19 dashes.
    size_t width = titles.size() + 1;
    for (size_t w : widths) width += w;
    const std::string rule = std::string(width, '-') + "\r\n";
    // The layout is: the caption line, a rule, the titles, a rule, the rows, a closing rule and an
    // empty line.
    std::string text = caption + ":\r\n" + rule + Row(titles, widths) + rule;
    for (const auto& row : rows) text += Row(row, widths);
    return text + rule + "\r\n";
}

inline std::string SampleReport::Text() const {
    TLogItem general;
    general.AddSection("Application");
    general.AddValue("Start Date", "Tue, 10 Jun 2014 08:05:09 +0800");
    general.AddValue("Name/Description", "AldenforSetup.exe - (Aldenfor installer)");
    general.AddValue("Version Number", applicationVersion);
    general.AddSection("Exception");
    general.AddValue("Date", "Tue, 10 Jun 2014 08:06:00 +0800");
    general.AddValue("Address", "0040100A");
    general.AddValue("Module Name", "AldenforSetup.exe");
    general.AddValue("Module Version", applicationVersion);
    general.AddValue("Type", "EAccessViolation");
    general.AddValue("Message", message);
    general.AddValue("ID", exceptionId);
    general.AddValue("Count", count);
    general.AddValue("Status", "New");
    general.AddValue("Note", "");
    general.AddSection("User");
    general.AddValue("ID", user);

    // The widths sum to 61; with seven bars for six columns, the rule is 68 characters.
    const std::vector<size_t> stackWidths = {8, 17, 8, 6, 16, 6};
    size_t stackWidth = 7;
    for (size_t w : stackWidths) stackWidth += w;
    const std::string stackRule = std::string(stackWidth, '-') + "\r\n";
    // Group rows are a single cell padded to 66, so thread headers and group rules are exactly as
    // long as the table's rule.
    const std::string groupRule = "|" + std::string(stackWidth - 2, '-') + "|\r\n";
    const auto title = [&](const std::string& caption) { return Row({caption}, {stackWidth - 2}); };
    std::string stack = "Call Stack Information:\r\n" + stackRule +
                        Row({"Address", "Module", "Unit", "Class", "Procedure/Method", "Line"}, stackWidths) +
                        stackRule;
    // The exception thread comes first and carries the [Main] mark; each later thread's group is
    // opened after a group rule.
    stack += title("Exception Thread: ID=2360; Priority=0; Class=; [Main]") + groupRule;
    stack += Row({"0040100A", "AldenforSetup.exe", "Main.pas", "TForm1", "Button1Click", "42[3]"}, stackWidths);
    stack += Row({"00402000", "AldenforSetup.exe", "Forms.pas", "", "@Run", "7[0]"}, stackWidths);
    stack += groupRule + title("Calling Thread: ID=2364; Priority=2; Class=TWorker") + groupRule;
    stack += Row({"00403000", "AldenforSetup.exe", "Worker.pas", "TWorker", "Execute", ""}, stackWidths);
    // An empty header row is placed before the running thread's header.
    stack += groupRule + title("") + title("Running Thread: ID=2368; Priority=-1; Class=") + groupRule;
    stack += Row({"7C80B000", "kernel32.dll", "", "", "Sleep", ""}, stackWidths);
    stack += stackRule + "\r\n";

    const std::string modules = Table(
        "Modules Information", {"Handle", "Name", "Description", "Version", "Size", "Modified", "Path"},
        {{"00400000", "AldenforSetup.exe", "Aldenfor installer", applicationVersion, "1048576", "2014-06-10 08:00:00",
          "C:\\Program Files\\Aldenfor\\"},
         {"7C800000", "kernel32.dll", "Windows NT BASE API Client DLL", "5.1.2600.5781", "989696",
          "2008-04-14 12:00:00", "C:\\WINDOWS\\system32\\"}});
    const std::string processes =
        Table("Processes Information", {"ID", "Name", "Description", "Version", "Memory", "Priority", "Threads", "Path"},
              {{"2360", "AldenforSetup.exe", "Aldenfor installer", applicationVersion, "8192", "Normal", "3",
                "C:\\Program Files\\Aldenfor\\"}});

    std::string assembler = "Assembler Information:\r\n";
    std::string cpu;
    if (withAssembler) {
        assembler += std::string(46, '-') + "\r\n";
        assembler += "; Main.TForm1.Button1Click (Line=42 - Offset=3)\r\n";
        assembler += "; -------------------------------------------\r\n";
        assembler += "00401008  mov eax, [ebp-4]\r\n";
        assembler += "0040100A  mov eax, [eax]    ; <-- EXCEPTION\r\n";
        assembler += "0040100C  ret\r\n";
    } else {
        assembler += std::string(22, '-') + "\r\n";
    }
    if (withCpu) {
        cpu = "Registers:\r\n-----------------------------\r\n"
              "EAX: 00000000   EDI: 0012FF90\r\nEBX: 7FFDF000   ESI: 00000001\r\n"
              "ECX: 00401000   ESP: 0012FF70\r\nEDX: 00000000   EIP: 0040100A\r\n\r\n"
              "Stack:               Memory Dump:\r\n"
              "------------------   ---------------------------------------------------------------------------\r\n"
              "0012FF70: 00401020   0040100A: 8B 00 C3 90 90 90 90 90 55 89 E5 83 EC 08 C7 45  ........U......E\r\n"
              "0012FF74: 0012FFC0   0040101A: FC 00 00 00 00 C9 C3 90 90 90 90 90 90 90 90 90  ................\r\n";
    } else {
        cpu = "Registers:\r\n----------\r\n\r\n";
    }
    // The report starts with the version line and an empty line. The general text is followed by
    // one more line break, and the assembler part by one more before the CPU section.
    return "Ravelin " + version + "\r\n\r\n" + general.GetText() + "\r\n" + stack + modules + processes + assembler +
           "\r\n" + cpu;
}

}  // namespace crashreport::testing
