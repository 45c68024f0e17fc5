/*
 * Tests that the crash report text builder writes its sections in the right order, that the text
 * parses back into the logs' XML form, and that reports survive a round trip through a log file. A
 * Fixture fills a module list, a process list, a one-entry call stack, a register context and
 * sixteen stack slots. Diagnosis points a TReportDiagnosis at those members, and Build runs
 * BuildReportText with a given log options byte. The diagnosis only borrows the fixture's data, so
 * it is built and used up within one Build call.
 */
#include "crashreport/report/EReportText.h"

#include "crashreport/log/ELogFile.h"
#include "crashreport/log/ELogXML.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace crashreport {
namespace {

// Machine code bytes that the assembler section disassembles; ExceptAddress points six bytes into
// them.
const uint8_t kFaultCode[] = {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x8B, 0x00, 0x5D, 0xC3};

// Fills fixed general fields and stores only the addresses of the caller's lists, context and
// slots, so those must outlive the returned value.
TReportDiagnosis Diagnosis(const TRavelinStackList& stack, const TRavelinModulesList& modules,
                           const TRavelinProcessesList& processes, const CONTEXT& context, const uint32_t* stackSlots) {
    TReportDiagnosis diagnosis;
    diagnosis.General.ExceptionClassName = "EAccessViolation";
    diagnosis.General.ExceptionMessage = "Access violation: read of address 00000000.";
    diagnosis.General.ExceptionID = "1A2B";
    diagnosis.General.MainModuleVersion = "1.0.0.5";
    diagnosis.CallStack = &stack;
    diagnosis.CallStackKinds = 0x1F;
    // Captions each call-stack group with a thread header built from the row's own flag and thread
    // ID; the first test finds that header as the ExceptionThread element with ID 2360.
    diagnosis.GroupCaption = [](const TCallStackTableRow& row) {
        return ThreadHeaderText({row.ThreadFlag, row.FirstOfStack, row.ThreadID, "0", "", true},
                                TRavelinModuleOptions(""));
    };
    diagnosis.Modules = &modules;
    diagnosis.Processes = &processes;
    diagnosis.Context = &context;
    diagnosis.StackPosition = stackSlots;
    // The address lies inside kFaultCode, so the disassembly has an instruction to flag, and the
    // first test expects the EXCEPTION comment on it.
    diagnosis.ExceptAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kFaultCode + 6));
    return diagnosis;
}

struct Fixture {
    Fixture() {
        modules.RefreshModulesList();
        RefreshProcessesList(processes);
        TRavelinDebugInfo entry;
        entry.Kind = TRavelinDebugKind::Line;
        // This is the module of the running test program, which is why the XML expects the test
        // executable's name on the stack line and in the modules list.
        entry.Module = modules.GetModuleInfo(GetModuleHandleW(nullptr));
        entry.ThreadID = 2360;
        entry.Flag1 = 1;
        entry.Flag2 = 1;
        entry.Address = 0x0040100A;
        entry.UnitName = "Main.cpp";
        entry.ClassName = "TForm1";
        entry.ProcedureName = "Click";
        entry.Line = 42;
        entry.LineOffset = 3;
        stack.Add(entry);
        context.Eax = 0x11111111;
        // Matches the stack entry's Address, so both the call stack and the registers show
        // 0040100A.
        context.Eip = 0x0040100A;
        for (uint32_t i = 0; i < 16; ++i) slots[i] = i;
    }
    TRavelinModulesList modules;
    TRavelinProcessesList processes;
    TRavelinStackList stack;
    CONTEXT context{};
    uint32_t slots[16];

    // The report of this diagnosis under options with `logOptions`.
    TReportParts Build(uint8_t logOptions) const {
        TRavelinModuleOptions options("");
        options.Set(&TRavelinOptionValues::LogOptions, logOptions);
        return BuildReportText(Diagnosis(stack, modules, processes, context, slots), options);
    }
};

TEST(ReportTextTest, WholeReportReadsBackThroughTheLogsXML) {
    const TReportParts parts = Fixture().Build(0x30);
    const std::string text = parts.Text();
    EXPECT_EQ(parts.DialogIntro,
              "An error has occurred during program execution.\r\nPlease read the following information for further "
              "details.\r\n\r\n");
    // rfind with start 0 can only match at the front, so this asserts that the text begins with
    // the general part followed directly by the call stack caption.
    EXPECT_EQ(text.rfind(parts.GeneralText + "\r\nCall Stack Information:\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\n\r\nModules Information:\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n\r\nProcesses Information:\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n\r\n" + parts.AssemblerHeader + "\r\n" + parts.AssemblerText + "\r\nRegisters:\r\n"),
              std::string::npos);

    const std::string xml = GetReportXML(text, "");
    // "&#060;" is the escaped "<" of the "<-- EXCEPTION" comment.
    for (const char* expected :
         {"Value=\"EAccessViolation\"", "Label=\"ID\" Value=\"1A2B\"", "Value=\"1.0.0.5\"",
          "<ExceptionThread ID=\"2360\" Priority=\"0\" MainThread=\"True\">",
          "Address=\"0040100A\" Module=\"crashreport_reporttext_tests.exe\" Unit=\"Main.cpp\" Class=\"TForm1\" "
          "Procedure=\"Click\" Number=\"42\" Offset=\"3\"",
          "Name=\"crashreport_reporttext_tests.exe\"", "EAX=\"11111111\"", "EIP=\"0040100A\"",
          "Command=\"mov     eax,[ebp+$08]\"", "Command=\"mov     eax,[eax]\" Comment=\"&#060;-- EXCEPTION\""}) {
        EXPECT_NE(xml.find(expected), std::string::npos) << expected << "\n" << xml;
    }
}

TEST(ReportTextTest, WithoutMachineCodeOrListsOnlyTheCaptionsRemain) {
    const TReportParts parts = Fixture().Build(0);
    const std::string text = parts.Text();
    // With options 0, each section keeps its caption, a dash underline of the same length and a
    // blank line, and nothing else.
    const std::string tail =
        "Modules Information:\r\n--------------------\r\n\r\n"
        "Processes Information:\r\n----------------------\r\n\r\n"
        "Assembler Information:\r\n----------------------\r\n\r\n"
        "Registers:\r\n----------\r\n\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(parts.AssemblerText, "");
}

TEST(ReportTextTest, ReportsOfEitherKindKeepTheLogsSeparator) {
    const Fixture f;
    TLogFile log;
    std::vector<std::string> reports;
    // 0x00 appears twice, so two identical reports logged in the same file must still come back as
    // separate items.
    for (uint8_t logOptions : {0x00, 0x30, 0x10, 0x20, 0x00}) {
        reports.push_back(f.Build(logOptions).Text());
        log.AddItem(reports.back(), -1);
    }
    TLogFile reread;
    reread.LoadFromText(log.GetText());
    ASSERT_EQ(reread.GetCount(), static_cast<int>(reports.size()));
    for (size_t i = 0; i < reports.size(); ++i) {
        std::string report = reports[i];
        while (report.size() >= 2 && report.compare(report.size() - 2, 2, "\r\n") == 0) report.resize(report.size() - 2);
        EXPECT_EQ(reread.Item(static_cast<int>(i)), report + "\r\n\r\n\r\n") << i;
    }
}

}  // namespace
}  // namespace crashreport
