/*
 * Tests TXMLItem, an element tree that prints itself. AddChild returns a reference to a new child
 * whose Parent is the item that added it, and AddAttribute appends name/value pairs in order.
 * GetXML renders the subtree with two more spaces per level and CRLF line ends. Attribute values
 * are escaped into numeric references or control pictures. The last test builds a two-report
 * document in TXMLItems and writes it out for an outside well-formedness check.
 */
#include "crashreport/log/EXMLBuilder.h"
#include "tests/crashreport/OutputFolder.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

TEST(XMLItemTest, PrintsElements) {
    TXMLItem bare("Name");
    // With no children and no text, the element closes itself.
    EXPECT_EQ(bare.GetXML(), "<Name/>\r\n");

    TXMLItem withText("Log");
    withText.Text = "body";
    withText.Indent = "    ";
    // Indent is written before the tag, and Text sits inline between the start and end tags.
    EXPECT_EQ(withText.GetXML(), "    <Log>body</Log>\r\n");

    TXMLItem doc("Doc");
    TXMLItem& log = doc.AddChild("Log");
    log.AddAttribute("Version", "6.0.12");
    TXMLItem& general = log.AddChild("General");
    TXMLItem& line = general.AddChild("Line");
    line.AddAttribute("ID", "2.7");
    // A repeated attribute name is kept a second time in order, not replaced.
    line.AddAttribute("ID", "again");
    log.AddChild("CallStack");
    EXPECT_EQ(line.Parent(), &general);
    EXPECT_EQ(doc.Parent(), nullptr);
    // An element with children closes on its own line at its own indent. A childless element, such
    // as <Line> or <CallStack/>, stays self-closing.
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

// Markup characters, tab, CR, LF and DEL become three-digit decimal references. Other control
// characters become control pictures, and UTF-8 passes through unchanged.
TEST(XMLItemTest, EscapesAttributeValuesAsXMLAllows) {
    const struct {
        std::string value;
        const char* escaped;
    } cases[] = {
        {"a<b & c", "a&#060;b &#038; c"},
        {"\"quoted\" 'single' >", "&#034;quoted&#034; &#039;single&#039; &#062;"},
        {std::string("\t\r\n\x7F", 4), "&#009;&#013;&#010;&#127;"},
        // Control characters XML cannot hold become their control pictures.
        {std::string("\x00\x01\x07\x1B\x1F", 5), "\xE2\x90\x80\xE2\x90\x81\xE2\x90\x87\xE2\x90\x9B\xE2\x90\x9F"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // UTF-8 text as it stands
        {"plain text: 1.2 [x] = %y", "plain text: 1.2 [x] = %y"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        TXMLItem item("Line");
        item.AddAttribute("Value", c.value);
        EXPECT_EQ(item.GetXML(), std::string("<Line Value=\"") + c.escaped + "\"/>\r\n");
        // The round trip is checked only for values that contain none of the characters turned
        // into numeric references, so it covers just the control-picture mapping.
        if (c.value.find_first_of("<>&\"'\t\r\n\x7F") == std::string::npos) {
            EXPECT_EQ(ControlPicturesToControls(EscapeXMLAttribute(c.value)), c.value) << "a reader gets the value back";
        }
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
        // The values mix markup characters, quotes, backslashes, UTF-8 text, control characters
        // and line breaks, as report fields may hold.
        const char* values[] = {"Access violation at address 0040100A in module 'App.exe'. Read of address 00000000",
                                "<script>alert(\"x\") & 'y'</script>", "C:\\Program Files\\App\\App.exe",
                                "\xE9\x94\x99\xE8\xAF\xAF\xE4\xBF\xA1\xE6\x81\xAF", "bell \x07 escape \x1B", "line one\r\nline two\ttab"};
        int field = 0;
        for (const char* value : values) {
            TXMLItem& line = group.AddChild("Line");
            line.AddAttribute("ID", "2." + std::to_string(++field));
            line.AddAttribute("Value", value);
        }
        log.AddChild("CallStack").AddChild("ExceptionThread").AddAttribute("MainThread", "True");
    }
    // Only the one document added is expected in the collection, even with two reports under it.
    ASSERT_EQ(documents.Count(), 1u);

    testing::OutputFolder& out = testing::OutputFolder::Get();
    const std::string xml = documents[0].GetXML();
    testing::WriteWholeFile(out.path() + L"\\report.xml", xml);
    out.AddLine("xml report.xml");
}

}  // namespace
}  // namespace crashreport
