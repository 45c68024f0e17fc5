/*
 * Tests turning a TLogFile of report texts into XML. GetXMLText wraps every report in its own
 * <Log> under one <Doc>, GetReportXML gives a single report's element, and GetReportVersion reads
 * a report's version. Reports come from SampleReport, whose members drop the assembler or CPU
 * sections, change the version, message or exception ID. Most checks look for fragments in the
 * output or count repeated tags with Count. The last test also writes log.xml and a JSON file of
 * expected values into the shared output folder for outside checks.
 */
#include "crashreport/log/ELogXML.h"

#include "crashreport/log/ELogFile.h"
#include "framework/CodePage.h"
#include "tests/crashreport/OutputFolder.h"
#include "tests/crashreport/SampleReport.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

using testing::SampleReport;

// "中文错误: 文件" and a second line, in code page 936.
constexpr char kChineseMessage[] = "\xD6\xD0\xCE\xC4\xB4\xED\xCE\xF3: \xCE\xC4\xBC\xFE\r\n\xB5\xDA\xB6\xFE\xD0\xD0.";

std::string Json(std::string_view utf8) {
    std::string json = "\"";
    for (char c : utf8) {
        const auto code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (code < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", code);
            json += escape;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

// Each search starts one past the previous match, so overlapping matches count: "aa" occurs twice
// in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A log with no reports still gives the <Doc> element, with CRLF line ends.
TEST(LogXMLTest, AnEmptyLogIsAnEmptyDocument) {
    EXPECT_EQ(GetXMLText(TLogFile()), "<Doc>\r\n</Doc>\r\n");
}

TEST(LogXMLTest, ReadsEverySectionOfAReport) {
    TLogFile log;
    log.AddItem(SampleReport().Text(), -1);
    const std::string xml = GetXMLText(log);
    SCOPED_TRACE(xml);
    // The version read from the first item is the same one that appears as the <Log> Version
    // attribute.
    EXPECT_EQ(GetReportVersion(log.Item(0)), "6.0.12");
    // Each fragment is searched for on its own, anywhere in the XML, so their order is not
    // checked.
    const char* expected[] = {
        "<Doc>\r\n  <Log Version=\"6.0.12\">\r\n    <General>\r\n      <Group ID=\"1\" Label=\"Application\">\r\n",
        "<Line ID=\"2.7\" Label=\"ID\" Value=\"31C3\"/>",
        "<Line ID=\"2.10\" Label=\"Note\" Value=\"\"/>",
        "<Group ID=\"3\" Label=\"User\">",
        // Thread headers read by key; the calling thread nests in the
        // exception's thread, a thread after an empty row starts anew.
        "<ExceptionThread ID=\"2360\" Priority=\"0\" Class=\"\" MainThread=\"True\">",
        "<Line Address=\"0040100A\" Module=\"AldenforSetup.exe\" Unit=\"Main.pas\" Class=\"TForm1\" "
        "Procedure=\"Button1Click\" Number=\"42\" Offset=\"3\"/>",
        "Procedure=\"_Run\" Number=\"7\" Offset=\"0\"/>",
        "        <CallingThread ID=\"2364\" Priority=\"2\" Class=\"TWorker\" MainThread=\"False\">",
        "<RunningThread ID=\"2368\" Priority=\"-1\" Class=\"\" MainThread=\"False\">",
        "<Module Handle=\"7C800000\" Name=\"kernel32.dll\" Description=\"Windows NT BASE API Client DLL\" "
        "Version=\"5.1.2600.5781\" Size=\"989696\" Modified=\"2008-04-14 12:00:00\" Path=\"C:\\WINDOWS\\system32\\\"/>",
        "<Process ID=\"2360\" Name=\"AldenforSetup.exe\"",
        "<Line Address=\"0040100A\" Command=\"mov eax, [eax]\" Comment=\"&#060;-- EXCEPTION\"/>",
        "<Registers EAX=\"00000000\" EBX=\"7FFDF000\" ECX=\"00401000\" EDX=\"00000000\" EDI=\"0012FF90\" "
        "ESI=\"00000001\" ESP=\"0012FF70\" EIP=\"0040100A\"/>",
        "<Line Address=\"0012FF74\" Value=\"0012FFC0\"/>",
        "<Line Address=\"0040101A\" Bytes=\"FC 00 00 00 00 C9 C3 90 90 90 90 90 90 90 90 90\" Chars=\"................\"/>",
        "  </Log>\r\n</Doc>\r\n",
    };
    for (const char* part : expected) EXPECT_NE(xml.find(part), std::string::npos) << part;
    // The expected total of 13 adds up the four groups that the message names.
    EXPECT_EQ(Count(xml, "<Line Address=\""), 4u + 5u + 2u + 2u) << "stack rows, assembler lines, stack, dump";
    // The tag "HoToReproduce" is expected not to appear anywhere in this sample's XML.
    EXPECT_EQ(xml.find("HoToReproduce"), std::string::npos);
}

TEST(LogXMLTest, ReportsWithoutAssemblerOrCPUAndOlderLayouts) {
    SampleReport bare;
    bare.withAssembler = false;
    bare.withCpu = false;
    SampleReport older;
    older.version = "5.1.0";
    TLogFile log;
    log.AddItem(bare.Text(), -1);
    log.AddItem(older.Text(), -1);
    const std::string first = GetReportXML(log.Item(0), "");
    EXPECT_EQ(first.find("<Assembler"), std::string::npos) << first;
    EXPECT_EQ(first.find("<CPU"), std::string::npos) << first;
    // Without assembler and CPU, <Processes> is still expected. The older layout below is expected
    // to have no processes or assembler but still a <CPU> element with no attributes and a calling
    // thread.
    EXPECT_NE(first.find("<Processes>"), std::string::npos) << first;
    const std::string second = GetReportXML(log.Item(1), "");
    EXPECT_EQ(second.find("<Processes"), std::string::npos) << second;
    EXPECT_EQ(second.find("<Assembler"), std::string::npos) << second;
    EXPECT_NE(second.find("<CPU>"), std::string::npos) << second;
    EXPECT_NE(second.find("<CallingThread"), std::string::npos) << second;
}

// Every report of a log of several becomes its own <Log>, values come back as
// written (Chinese text, ": " and control characters included), and the file
// is XML that xmllint takes and Python's reader turns into the same values
// (check-outputs.sh compares them with the values listed here).
TEST(LogXMLTest, ALogOfSeveralReportsRoundTrips) {
    // The messages are code page 936 text, control characters, and ": " with markup characters,
    // quotes and backslashes.
    const std::vector<std::string> messages = {
        kChineseMessage,
        std::string("bell \x07 escape \x1B tab\tend", 22),
        "Then: wait.\r\nC:\\x\\y <&> \"q\" 'a'.",
    };
    TLogFile log;
    std::string expected = "[";
    for (size_t i = 0; i < messages.size(); ++i) {
        SampleReport sample;
        sample.message = messages[i];
        // The exception IDs are "0000", "0001" and "0002", one per report.
        sample.exceptionId = "000" + std::to_string(i);
        log.AddItem(sample.Text(), -1);
        // The expected values are keyed by field ID: 2.6 holds the message converted to UTF-8, 2.7
        // the exception ID, and 3.1 the sample's user ID.
        expected += std::string(i ? "," : "") + "{\"2.6\":" + Json(framework::Cp936ToUtf8(messages[i])) +
                    ",\"2.7\":" + Json(sample.exceptionId) + ",\"3.1\":\"alice\"}";
    }
    expected += "]";
    const std::string xml = GetXMLText(log);
    // There is one <Log> and one <ExceptionThread> per report added.
    EXPECT_EQ(Count(xml, "<Log Version=\"6.0.12\">"), messages.size());
    EXPECT_EQ(Count(xml, "<ExceptionThread "), messages.size());
    // The message's UTF-8 bytes must appear directly in the attribute value.
    EXPECT_NE(xml.find("Value=\"\xE4\xB8\xAD\xE6\x96\x87"), std::string::npos) << "UTF-8, not byte references";

    testing::OutputFolder& out = testing::OutputFolder::Get();
    // SaveToXMLFile takes a code page 936 path, while the JSON file is written through the
    // folder's wide path.
    SaveToXMLFile(log, out.Cp936(L"log.xml"));
    testing::WriteWholeFile(out.path() + L"\\log.json", expected);
    out.AddLine("xml log.xml");
    out.AddLine("xmlvalues log.xml log.json");
}

}  // namespace
}  // namespace crashreport
