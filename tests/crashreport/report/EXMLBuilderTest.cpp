/*
 * Tests TXMLItem's XML output: nesting with two spaces of indentation per level, attribute order,
 * byte-by-byte escaping of attribute values, and a realistic two-report document written to the
 * output folder so it can be checked outside the test.
 */
#include "crashreport/report/EXMLBuilder.h"
#include "tests/crashreport/report/OutputFolder.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

TEST(XMLItemTest, PrintsElements) {
    TXMLItem bare("Name");
    // An element with no text or children closes itself, and every element line ends with CRLF.
    EXPECT_EQ(bare.GetXML(), "<Name/>\r\n");

    TXMLItem withText("Log");
    withText.Text = "body";
    withText.Indent = "    ";
    // Text stays on the element's own line, and Indent is prefixed exactly as given.
    EXPECT_EQ(withText.GetXML(), "    <Log>body</Log>\r\n");

    TXMLItem doc("Doc");
    TXMLItem& log = doc.AddChild("Log");
    log.AddAttribute("Version", "6.0.12");
    TXMLItem& general = log.AddChild("General");
    TXMLItem& line = general.AddChild("Line");
    line.AddAttribute("ID", "2.7");
    // A repeated attribute name is appended, not replaced, as the expected output shows.
    line.AddAttribute("ID", "again");
    log.AddChild("CallStack");
    EXPECT_EQ(line.Parent(), &general);
    EXPECT_EQ(doc.Parent(), nullptr);
    EXPECT_EQ(doc.GetXML(),
              "<Doc>\r\n"
              "  <Log Version=\"6.0.12\">\r\n"
              "    <General>\r\n"
              "      <Line ID=\"2.7\" ID=\"again\"/>\r\n"
              "    </General>\r\n"
              "    <CallStack/>\r\n"
              "  </Log>\r\n"
              "</Doc>\r\n");
}

TEST(XMLItemTest, EscapesAttributeValuesByteByByte) {
    const struct {
        std::string value;
        const char* escaped;
    } cases[] = {
        {"a<b & c", "a&#060;b &#038; c"},
        {"\"quoted\" 'single' >", "&#034;quoted&#034; &#039;single&#039; &#062;"},
        {std::string("\x07\t\r\n", 4), "&#007;&#009;&#013;&#010;"},
        {"\x7F\x80\xFF", "&#127;&#128;&#255;"},
        {"\xD6\xD0\xCE\xC4", "&#214;&#208;&#206;&#196;"},  // code page 936 text
        {"plain text: 1.2 [x] = %y", "plain text: 1.2 [x] = %y"},
        {"", ""},
    };
    // Bytes from 0x7F upward, control bytes and the five markup characters each become a
    // three-digit decimal reference, so 0xD6 gives &#214; and multibyte text is escaped byte by
    // byte. Ordinary punctuation such as ":", "[" and "%" is kept as it is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        TXMLItem item("Line");
        item.AddAttribute("Value", c.value);
        EXPECT_EQ(item.GetXML(), std::string("<Line Value=\"") + c.escaped + "\"/>\r\n");
    }
}

TEST(XMLItemTest, OrdinaryReportContentIsWellFormedXML) {
    TXMLItems documents;
    TXMLItem& doc = documents.Add("Doc");
    for (int report = 0; report < 2; ++report) {
        TXMLItem& log = doc.AddChild("Log");
        log.AddAttribute("Version", "6.0.12");
        TXMLItem& group = log.AddChild("General").AddChild("Group");
        group.AddAttribute("ID", "2");
        group.AddAttribute("Label", "Exception");
        // Markup, backslashes, high bytes and CR/LF/tab are the values most likely to break
        // well-formedness.
        const char* values[] = {"Access violation at address 0040100A in module 'App.exe'. Read of address 00000000",
                                "<script>alert(\"x\") & 'y'</script>", "C:\\Program Files\\App\\App.exe",
                                "\xB4\xED\xCE\xF3\xD0\xC5\xCF\xA2", "line one\r\nline two\ttab"};
        int field = 0;
        for (const char* value : values) {
            TXMLItem& line = group.AddChild("Line");
            line.AddAttribute("ID", "2." + std::to_string(++field));
            line.AddAttribute("Value", value);
        }
        log.AddChild("CallStack").AddChild("ExceptionThread").AddAttribute("MainThread", "True");
    }
    // Two Log children share one Doc, so there is still a single document.
    ASSERT_EQ(documents.Count(), 1u);

    testing::OutputFolder& out = testing::OutputFolder::Get();
    const std::string xml = documents[0].GetXML();
    testing::WriteWholeFile(out.path() + L"\\report.xml", xml);
    // The manifest line tells the outside check to parse report.xml.
    out.AddLine("xml report.xml");
}

}  // namespace
}  // namespace crashreport
