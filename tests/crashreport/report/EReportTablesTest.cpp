/*
 * Tests the table renderers of the report. These cover SectionHeader and TableRow, the call-stack
 * table from made-up rows and from a real stack, thread headers, the module and process tables,
 * and TableCell's cleaning of cell text. A table is rows of "|"-separated cells, each padded to
 * the widest cell or title in its column, between dash rules as wide as the title row. Toolhelp
 * snapshots check the real module and process lists. A final chain shows that text with line
 * breaks or bars stays inside its cell even after the report is loaded as a log and turned into
 * XML.
 */
#include "crashreport/report/EReportTables.h"

#include "crashreport/callstack/EModulesList.h"
#include "crashreport/callstack/EThreadStack.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/core/EOSInfo.h"
#include "crashreport/log/ELogFile.h"
#include "crashreport/log/ELogXML.h"
#include "framework/CodePage.h"
#include "tests/crashreport/SampleReport.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace crashreport {
namespace {

// Unlike a split that needs a CRLF at the end, this keeps a final piece without one. A section
// ending in "\r\n\r\n" gives one empty last element.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Builds one call-stack row. Kind defaults to 4, and a kind-0 row gets no module file name.
TCallStackTableRow Entry(uint32_t thread, uint8_t threadFlag, bool first, uint32_t address, std::string unit,
                         std::string className, std::string procedure, uint32_t line, uint32_t offset,
                         uint8_t kind = 4) {
    TCallStackTableRow row;
    row.Kind = kind;
    row.ThreadID = thread;
    row.ThreadFlag = threadFlag;
    row.FirstOfStack = first;
    // The Module column shows only the file name of this path, "Setup.exe".
    row.ModuleFileName = kind == 0 ? "" : "C:\\App\\Setup.exe";
    row.Address = address;
    row.UnitName = std::move(unit);
    row.ClassName = std::move(className);
    row.ProcedureName = std::move(procedure);
    row.Line = line;
    row.LineOffset = offset;
    return row;
}

// Gives each group's title row from the row's thread.
std::string Caption(const TCallStackTableRow& row) { return "Thread " + std::to_string(row.ThreadID); }

TEST(ReportTablesTest, SectionHeaderAndRow) {
    // The rule is as long as the title with its colon, 10 for "Registers:", and a blank line
    // follows.
    EXPECT_EQ(SectionHeader("Registers"), "Registers:\r\n----------\r\n\r\n");
    EXPECT_EQ(TableRow({"a", "bc", ""}, {3, 2, 1}), "|a  |bc| |\r\n");
    // A cell wider than its column is written out in full, not cut.
    EXPECT_EQ(TableRow({"longer"}, {2}), "|longer|\r\n");
}

// The section a call-stack table must give: `rows` are data rows, or "=x"
// for a group title x, "-" for a group rule and "" for an empty group row.
std::string ExpectedStack(const std::string& titles, const std::vector<std::string>& rows) {
    // The rule is as wide as the title row.
    const std::string rule(titles.size(), '-');
    // The width inside the two outer bars, used by group rows that span the whole table.
    const size_t inner = titles.size() - 2;
    std::string text = "Call Stack Information:\r\n" + rule + "\r\n" + titles + "\r\n" + rule + "\r\n";
    for (const std::string& row : rows) {
        if (row.empty()) {
            text += "|" + std::string(inner, ' ') + "|";
        } else if (row == "-") {
            text += "|" + std::string(inner, '-') + "|";
        } else if (row[0] == '=') {
            // row.size() - 1 is the title's length, so the padding is inner minus that.
            text += "|" + row.substr(1) + std::string(inner - row.size() + 1, ' ') + "|";
        } else {
            text += row;
        }
        text += "\r\n";
    }
    return text + rule + "\r\n\r\n";
}

TEST(ReportTablesTest, CallStackTable) {
    const TRavelinModuleOptions options("");
    // lines keeps only kind-4 rows; all keeps kinds 0 to 4.
    const uint32_t lines = 1u << 4, all = 0x1F;
    const struct {
        const char* name;
        std::vector<TCallStackTableRow> entries;
        uint32_t mask;
        std::string titles;
        std::vector<std::string> rows;
    } cases[] = {
        {"no call stack: the titles' own widths, the Address column 8 wide",
         {},
         lines,
         "|Address |Module|Unit|Class|Procedure/Method|Line|",
         {}},
        {"one thread: title, rule, rows; line 12 offset 3 as 12[3], no line as empty",
         {Entry(7, 1, true, 0x0040100A, "Main.cpp", "TForm1", "Click", 12, 3),
          Entry(7, 1, false, 0x00402000, "Forms.cpp", "", "Run", 0, 0)},
         all,
         "|Address |Module   |Unit     |Class |Procedure/Method|Line |",
         {"=Thread 7", "-", "|0040100A|Setup.exe|Main.cpp |TForm1|Click           |12[3]|",
          "|00402000|Setup.exe|Forms.cpp|      |Run             |     |"}},
        {"kinds outside the mask are left out, kind 8 and more always; kind 0 shows no module",
         {Entry(7, 1, true, 0x00401000, "", "", "", 0, 0, 0), Entry(7, 1, false, 0x0040100A, "Main.cpp", "", "Go", 5, 1),
          Entry(7, 1, false, 0x00401200, "Main.cpp", "", "Hidden", 0, 0, 3),
          Entry(7, 1, false, 1, "x", "", "", 0, 0, 9)},
         lines | 1u | (1u << 9),
         "|Address |Module   |Unit    |Class|Procedure/Method|Line|",
         {"=Thread 7", "-", "|00401000|         |        |     |                |    |",
          "|0040100A|Setup.exe|Main.cpp|     |Go              |5[1]|"}},
        {"a new stack of the same thread, a creation stack and another thread each open a group; a "
         "running thread's group is preceded by an empty row, a creation stack's is not",
         {Entry(7, 1, true, 0x00401000, "A.cpp", "", "F", 1, 0), Entry(7, 1, true, 0x00401010, "A.cpp", "", "G", 2, 0),
          Entry(7, 0, false, 0x00401020, "A.cpp", "", "H", 3, 0), Entry(9, 1, false, 0x00401030, "A.cpp", "", "I", 4, 0)},
         all,
         "|Address |Module   |Unit |Class|Procedure/Method|Line|",
         {"=Thread 7", "-", "|00401000|Setup.exe|A.cpp|     |F               |1[0]|", "-", "", "=Thread 7", "-",
          "|00401010|Setup.exe|A.cpp|     |G               |2[0]|", "-", "=Thread 7", "-",
          "|00401020|Setup.exe|A.cpp|     |H               |3[0]|", "-", "", "=Thread 9", "-",
          "|00401030|Setup.exe|A.cpp|     |I               |4[0]|"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CallStackSection(c.entries, c.mask, Caption, options), ExpectedStack(c.titles, c.rows));
    }
}

// Builds the call stack of the running thread from here, as the handler
// builds the stack of a raising thread, and renders it.
__attribute__((noinline)) std::string RenderOwnStack(TRavelinModulesList& modules) {
    // Kept out of line so this procedure has a frame and address of its own that the table can
    // name.
    TRavelinStackList list;
    TCallStackRequest request;
    // One byte into RenderOwnStack, so the first row resolves to this procedure.
    request.RaiseAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&RenderOwnStack)) + 1;
    // The walk covers this frame up to the thread's stack base, so the test's own frames lie
    // inside it.
    request.StackStart = __builtin_frame_address(0);
    request.StackEnd = GetStackBase();
    request.ThreadID = GetCurrentThreadId();
    request.EntryFlag = 1;
    request.KindsMask = 0x1F;
    BuildCallStack(modules, list, request);
    const TRavelinModuleOptions options("");
    // Builds the stack with every kind, then shows only kind-4 rows.
    return CallStackSectionOf(list, 1u << 4, Caption, options);
}

TEST(ReportTablesTest, CallStackOfARealStack) {
    TRavelinModulesList modules;
    const std::vector<std::string> lines = Lines(RenderOwnStack(modules));
    // Title, rule, column titles and rule come first. lines[4] is the thread's group title and
    // lines[5] its rule, so the stack rows start at lines[6].
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Call Stack Information:");
    const std::string thread = "|Thread " + std::to_string(GetCurrentThreadId()) + " ";
    EXPECT_EQ(lines[4].substr(0, thread.size()), thread) << lines[4];
    // The raise address first, then this test's own frame, each with this
    // program, this file and a line.
    const auto rowOf = [&](const std::string& procedure) {
        return std::find_if(lines.begin() + 6, lines.end(), [&](const std::string& line) {
            return line.find("|" + procedure + " ") != std::string::npos;
        });
    };
    // TestBody is where the test macro puts this test's code, so its frame calls RenderOwnStack.
    for (const char* procedure : {"RenderOwnStack", "TestBody"}) {
        const auto row = rowOf(procedure);
        ASSERT_NE(row, lines.end()) << procedure;
        EXPECT_NE(row->find("|crashreport_reporttext_tests.exe"), std::string::npos) << *row;
        EXPECT_NE(row->find("EReportTablesTest.cpp"), std::string::npos) << *row;
        EXPECT_TRUE(std::regex_search(*row, std::regex(R"(\|\d+\[\d+\] *\|$)"))) << *row;
    }
    // Rows run from the innermost frame outward.
    EXPECT_LT(rowOf("RenderOwnStack"), rowOf("TestBody"));
}

// A first field of 0 gives "Calling"; with 1, the flag picks "Exception" or "Running". A class is
// shown only when given, and "[Main]" only when the last flag is set.
TEST(ReportTablesTest, ThreadHeaders) {
    const TRavelinModuleOptions options("");
    const struct {
        TThreadHeader thread;
        const char* text;
    } cases[] = {
        {{1, true, 2360, "0", "", true}, "Exception Thread: ID=2360; Priority=0; [Main]"},
        {{1, false, 2368, "-1", "TWorker", false}, "Running Thread: ID=2368; Priority=-1; Class=TWorker"},
        {{0, true, 2364, "??", "", false}, "Calling Thread: ID=2364; Priority=??"},
    };
    for (const auto& c : cases) EXPECT_EQ(ThreadHeaderText(c.thread, options), c.text);
}

// The fields of one module that the modules table reads.
struct FakeModule {
    HMODULE Handle;
    std::string FileName, Description, Version;
    uint32_t FileSize;
    double FileTime;
};

// ModulesSectionOf renders this list the same way it renders the real modules list.
struct FakeModulesList {
    std::vector<FakeModule> items;
    size_t Count() const { return items.size(); }
    const FakeModule* GetItem(size_t i) const { return &items.at(i); }
};

// Widths: Handle 8, Name 12 for "kernel32.dll", Description 18, Version 7 for its title, Size 7
// for "1048576", Modified 19, Path 6 for "C:\App". With the 8 bars that makes 85. A FileTime of
// 41800.5 prints as noon of that day, and 0 prints as the TDateTime zero day. Path drops the
// trailing backslash except for a root.
TEST(ReportTablesTest, ModulesTable) {
    const TRavelinModuleOptions options("");
    FakeModulesList list;
    list.items.push_back({reinterpret_cast<HMODULE>(0x00400000), "C:\\App\\Setup.exe", "Aldenfor installer", "1.0.0.5",
                          1048576, 41800 + 0.5});
    list.items.push_back({reinterpret_cast<HMODULE>(0x7C800000), "C:\\kernel32.dll", "", "", 0, 0});
    // Widths 8 + 12 + 18 + 7 + 7 + 19 + 6 and 8 bars.
    const std::string rule(85, '-');
    // The last element is empty because the section ends with a blank line.
    const std::vector<std::string> expected = {
        "Modules Information:",
        rule,
        "|Handle  |Name        |Description       |Version|Size   |Modified           |Path  |",
        rule,
        "|00400000|Setup.exe   |Aldenfor installer|1.0.0.5|1048576|2014-06-10 12:00:00|C:\\App|",
        "|7C800000|kernel32.dll|                  |       |0      |1899-12-30 00:00:00|C:\\   |",
        rule,
        "",
    };
    EXPECT_EQ(Lines(ModulesSectionOf(list, options)), expected);
}

// Six extra lines: title, rule, column titles, rule, closing rule and the empty line after it.
TEST(ReportTablesTest, ModulesTableListsWhatToolhelpSees) {
    const TRavelinModuleOptions options("");
    TRavelinModulesList modules;
    modules.RefreshModulesList();
    const std::vector<std::string> lines = Lines(ModulesSectionOf(modules, options));
    ASSERT_EQ(lines.size(), modules.Count() + 6);

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    int checked = 0;
    for (BOOL ok = Module32FirstW(snapshot, &entry); ok; ok = Module32NextW(snapshot, &entry)) {
        char handle[16];
        // A row is found by its first cell, the handle in eight hex digits between bars.
        std::snprintf(handle, sizeof(handle), "|%08X|", static_cast<unsigned>(reinterpret_cast<uintptr_t>(entry.hModule)));
        const auto row = std::find_if(lines.begin(), lines.end(),
                                      [&](const std::string& line) { return line.rfind(handle, 0) == 0; });
        ASSERT_NE(row, lines.end()) << handle;
        char name[MAX_PATH];
        WideCharToMultiByte(CP_ACP, 0, entry.szModule, -1, name, MAX_PATH, nullptr, nullptr);
        // The Name cell starts at column 10, after "|", the eight digits and "|".
        EXPECT_EQ(row->substr(10, std::strlen(name)), name) << *row;
        ++checked;
    }
    CloseHandle(snapshot);
    // Each Toolhelp module was matched once, and the table's list holds no more than that.
    EXPECT_EQ(checked, static_cast<int>(modules.Count()));
}

// The bars of a row of code page 936 text, character by character.
size_t Bars(const std::string& row) {
    // Counts a bar only where a character starts; steps by Cp936CharLength, so a bar that is the
    // second byte of a two-byte character is not counted.
    size_t bars = 0;
    // Cp936CharLength gives the length of the character at each position, so the index never lands
    // inside a two-byte character.
    for (size_t at = 0; at < row.size(); at += framework::Cp936CharLength(row, at)) bars += row[at] == '|' ? 1 : 0;
    return bars;
}

TEST(ReportTablesTest, CellsHoldNoControlCharacterAndNoBar) {
    const struct {
        const char* name;
        std::string text;
        std::string cell;
    } cases[] = {
        {"plain text", "Aldenfor installer", "Aldenfor installer"},
        {"each run of control characters one blank", "All is well\r\n\r\n\r\n\r\nRavelin\t6\x01", "All is well Ravelin 6 "},
        {"a bar becomes the full-width bar", "a|b", "a\xA3\xFC" "b"},
        {"a two-byte character whose second byte is the bar stays whole", "\x81\x7C|", "\x81\x7C\xA3\xFC"},
        {"a first byte without its second", "x\x81", "x?"},
        {"a first byte before a line break", "\x81\r\n|", "? \xA3\xFC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each run of control characters becomes one blank. A bar becomes the two-byte full-width
        // bar. A first byte with a valid second byte stays whole, even when that second byte is a
        // bar. A first byte with no second byte, or one followed by a control character, becomes
        // "?".
        EXPECT_EQ(TableCell(c.text), c.cell);
    }
}

// What a module's version resource or a process's name holds can neither
// split the log into a second, forged report nor add a cell to a row; the
// log and its XML form read the text back, bars as full-width bars.
TEST(ReportTablesTest, TextFromModulesAndProcessesStaysInItsCell) {
    const TRavelinModuleOptions options("");
    // Holds the report separator of four CRLFs, a heading, a section title and a field line, and
    // ends in a row with bars.
    const std::string forged = "All is well\r\n\r\n\r\n\r\nRavelin 6.0.12\r\n\r\nException:\r\n-\r\n"
                               "  2.7 ID: FORGED\r\n|x|FORGED|";
    FakeModulesList modules;
    // The file name ends in a two-byte character whose second byte is a bar; description and
    // version hold the report-shaped text and a bar.
    modules.items.push_back({reinterpret_cast<HMODULE>(0x00400000), "C:\\App\\\x81\x7C.dll", forged, "1.0|2", 1, 0});
    TRavelinProcessesList processes;
    processes.Add({2360, "C:\\App\\evil|\r\n\r\n\r\n\r\n.exe", forged, "", 32, 8192, 3});
    const std::string modulesText = ModulesSectionOf(modules, options);
    const std::string processesText = ProcessesSection(processes, options);
    for (const std::string& section : {modulesText, processesText}) {
        const std::vector<std::string> lines = Lines(section);
        // Seven lines: title, rule, column titles, rule, one row, closing rule, empty. The line
        // breaks inside cells added no lines.
        ASSERT_EQ(lines.size(), 7u) << section;
        // The data row must have as many real bars as the title row, so no cell was added.
        EXPECT_EQ(Bars(lines[4]), Bars(lines[2])) << lines[4];
    }

    std::string report = testing::SampleReport().Text();
    const size_t modulesAt = report.find("Modules Information:");
    const size_t assemblerAt = report.find("Assembler Information:");
    // Puts both sections into a sample report in place of everything from its modules section up
    // to its assembler section.
    report.replace(modulesAt, assemblerAt - modulesAt, modulesText + processesText);
    TLogFile log;
    // Two copies joined by the same four CRLFs that appear in the forged text.
    log.LoadFromText(report + "\r\n\r\n\r\n\r\n" + report);
    // Exactly two reports are found, so the separator inside a cell did not split a report.
    ASSERT_EQ(log.GetCount(), 2);
    // The second report's ID is the sample's own, not the forged field.
    EXPECT_EQ(log.GetItemValue("2.7", 1), "31C3");
    const std::string xml = GetReportXML(log.Item(0), "");
    // In the XML each run of control characters is a blank and each bar is the full-width bar.
    const std::string description = "Description=\"All is well Ravelin 6.0.12 Exception: -   2.7 ID: FORGED "
                                    "\xEF\xBD\x9Cx\xEF\xBD\x9C" "FORGED\xEF\xBD\x9C\"";
    // The two-byte character of the file name comes through as one character, not as a bar.
    EXPECT_NE(xml.find("<Module Handle=\"00400000\" Name=\"\xE4\xBA\x85.dll\" " + description +
                       " Version=\"1.0\xEF\xBD\x9C" "2\" Size=\"1\""),
              std::string::npos)
        << xml;
    // The process Name holds only the file name of the path. Its bar becomes the full-width bar,
    // and the run of CRLFs becomes one blank.
    EXPECT_NE(xml.find("<Process ID=\"2360\" Name=\"evil\xEF\xBD\x9C .exe\" " + description), std::string::npos)
        << xml;
}

// A row whose first cell is the process id.
bool IsRowOf(const std::string& line, DWORD processID) {
    // A blank or bar must follow the id, so id 12 does not match a row for process 123.
    const std::string prefix = "|" + std::to_string(processID);
    return line.rfind(prefix, 0) == 0 && line.size() > prefix.size() &&
           (line[prefix.size()] == ' ' || line[prefix.size()] == '|');
}

TEST(ReportTablesTest, ProcessesTableListsWhatToolhelpSees) {
    const TRavelinModuleOptions options("");
    TRavelinProcessesList processes;
    RefreshProcessesList(processes);
    const std::string text = ProcessesSection(processes, options);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Processes Information:");
    // Both rules around the column titles are the same, and they are as wide as the titles.
    EXPECT_EQ(lines[1], lines[3]);
    EXPECT_EQ(lines[1].size(), lines[2].size());
    // The section ends with a blank line.
    EXPECT_EQ(lines.back(), "");

    // Every process of a Toolhelp snapshot taken now that was running
    // before has its row, starting with its id and name.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    int checked = 0;
    // Processes can start or end between the list and this snapshot, so only ids found in both are
    // checked.
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        bool listed = false;
        for (const auto& process : processes) listed = listed || process->ProcessID == entry.th32ProcessID;
        // Skips processes that appear only in the snapshot.
        if (!listed) continue;
        bool found = false;
        for (const std::string& line : lines) found = found || IsRowOf(line, entry.th32ProcessID);
        EXPECT_TRUE(found) << entry.th32ProcessID;
        ++checked;
    }
    CloseHandle(snapshot);
    EXPECT_GE(checked, 1);
    bool ownRow = false;
    for (const std::string& line : lines) {
        // This program's own row must show its name and its directory.
        if (IsRowOf(line, GetCurrentProcessId())) {
            ownRow = true;
            EXPECT_NE(line.find("|crashreport_reporttext_tests.exe"), std::string::npos) << line;
            char path[MAX_PATH];
            GetModuleFileNameA(nullptr, path, MAX_PATH);
            // ExtractFilePath keeps the trailing backslash, so the last character is dropped to
            // match the Path cell.
            EXPECT_NE(line.find("|" + ExtractFilePath(path).substr(0, ExtractFilePath(path).size() - 1)),
                      std::string::npos)
                << line;
        }
    }
    EXPECT_TRUE(ownRow);
}

}  // namespace
}  // namespace crashreport
