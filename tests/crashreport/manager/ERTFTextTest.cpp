/*
 * Tests the RTF produced for general, assembler and CPU text: its header, the colour and bold
 * codes chosen by each line's shape, and the escaping of braces and backslashes. Lines cuts away
 * the fixed header and the final brace, so each case compares only the body. The CPU case sets tab
 * stops from a width callback, here 100 twips per character, so each stop can be worked out by
 * counting characters. The last tests load the documents into a real rich-edit control and read
 * the plain text back.
 */
#include "crashreport/core/ERTFText.h"

#include "crashreport/manager/ERichEdit.h"

#include <windows.h>
#include <richedit.h>

#include <gtest/gtest.h>

namespace crashreport {
namespace {

// Size 9 is written as \fs18 because RTF counts half-points; Lines searches for that exact marker,
// so every test here uses this font.
const TRTFFont kFont{134, "Courier New", 9};

std::string Lines(std::string_view rtf) {
    // The lines after the header and the "\f0\fs" line, without the final "}".
    const std::string_view start = "\\f0\\fs18\r\n";
    // The body starts right after the marker and stops one character before the end, dropping the
    // closing "}".
    const size_t at = rtf.find(start);
    return std::string(rtf.substr(at + start.size(), rtf.size() - at - start.size() - 1));
}

TEST(RTFTextTest, HeaderNamesTheFont) {
    const std::string rtf = GeneralTextToRTF("", kFont);
    EXPECT_TRUE(rtf.starts_with("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fmodern\\fprq1"
                                "\\fcharset134 Courier New;}}\r\n{\\colortbl ;\\red0\\green100\\blue100;"));
    EXPECT_TRUE(rtf.ends_with("\\f0\\fs18\r\n}"));
}

// The first line is a title (cf1, bold), and a line ending in ":" is a caption (cf3, bold). Dashes
// count as a divider only at column 0. In "Key : value" the key is cf5, the first word cf4 and the
// rest cf2. A last line without CRLF gets no \par.
TEST(RTFTextTest, GeneralLinesAreColouredByTheirShape) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Title\r\n", "\\cf1\\b Title\\par\\b0\r\n"},
        {"T\r\nApplication:\r\n", "\\cf1\\b T\\par\\b0\r\n\\cf3\\b Application:\\par\\b0\r\n"},
        {"T\r\n -----\r\n", "\\cf1\\b T\\par\\b0\r\n -----\\par\r\n"},
        {"T\r\n-----\r\n", "\\cf1\\b T\\par\\b0\r\n\\cf3 -----\\par\r\n"},
        {"T\r\n  Title : My App here\r\n", "\\cf1\\b T\\par\\b0\r\n\\cf5   Title : \\cf4 My \\cf2 App here\\par\r\n"},
        {"T\r\n  Name : {x}\r\n", "\\cf1\\b T\\par\\b0\r\n\\cf5   Name : \\cf4 \\{x\\}\\par\r\n"},
        {"T\r\n  plain", "\\cf1\\b T\\par\\b0\r\n  plain\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Lines(GeneralTextToRTF(c.text, kFont)), c.expected);
    }
}

// A line starting with ";" is a header (cf4, bold). Otherwise the address is cf5, the instruction
// cf7 and the text from ";" on cf6. The final address-only line keeps just its address colour.
TEST(RTFTextTest, AssemblerLinesSplitAtTheirComment) {
    EXPECT_EQ(Lines(AssemblerTextToRTF("; Unit.Proc (Line 12)\r\n00401000  push ebp ; save {frame}\r\n00401001", kFont)),
              "\\cf4\\b ; Unit.Proc (Line 12)\\b0\\par\r\n"
              "\\cf5 00401000\\b0\\cf7   push ebp \\cf6 ; save \\{frame\\}\\par\r\n"
              "\\cf5 00401001\\par\r\n");
}

const char kCPUText[] =
    "Registers:\r\n-----------------------------\r\n"
    "EAX: 00000000   EDI: 0012FF90\r\n"
    "EBX: ????       ESI: 00000001\r\n"
    "\r\n"
    "Stack:               Memory Dump:\r\n"
    "------------------   ---------------------------------------------------------------------------\r\n"
    "0012FF70: 00401020   0040100A: 8B 00 C3 90 90 90 90 90 55 89 E5 83 EC 08 7B 5C  ........U.....{\\\r\n";

// Stops come from the character counts of the column starts. "EAX: " is 5 characters, giving 500.
// "EAX: 00000000   " is 16, giving 1600. Adding "EDI: " makes 21, giving 2100. The hex column
// starts at 31 characters (3100) and its 49 characters with the two gap spaces end at 8000.
// Divider lines come out as 21 dashes whatever their length in the input.
TEST(RTFTextTest, CPUTextInColumnsAtMeasuredTabStops) {
    // Every character 100 twips wide.
    const TRTFTextWidth width = [](std::string_view text) { return static_cast<int>(text.size()) * 100; };
    EXPECT_EQ(Lines(CPUTextToRTF(kCPUText, kFont, width)),
              "\\cf3\\b Registers:\\cf2\\b0\\par\r\n"
              "\\cf3 ---------------------\\cf2\\par\r\n"
              "\\pard\\tx500\\tx1600\\tx2100 \\cf4 EAX:\\tab \\cf2 00000000\\tab \\cf4 EDI:\\tab \\cf2 0012FF90\\par\r\n"
              "\\pard\\tx500\\tx1600\\tx2100 \\cf4 EBX:\\tab \\cf2 ????\\tab \\cf4 ESI:\\tab \\cf2 00000001\\par\r\n"
              "\\par\r\n"
              "\\pard\\tx2100 \\cf3\\b Stack:\\tab Memory Dump:\\cf2\\b0\\par\r\n"
              "\\pard\\tx2100 \\cf3 ---------------------\\tab ---------------------\\cf2\\par\r\n"
              "\\pard\\tx1000\\tx2100\\tx3100\\tx8000 \\cf5 0012FF70:\\tab \\cf2 00401020\\tab \\cf5 0040100A:\\tab "
              "\\cf2 8B 00 C3 90 90 90 90 90 55 89 E5 83 EC 08 7B 5C\\tab \\cf4 ........U.....\\{\\\\\\par\r\n");
}

// The rich-edit control itself reads the documents back to their text.
TEST(RTFTextTest, RichEditShowsTheOriginalText) {
    // Loading the library registers the rich-edit window class used below.
    ASSERT_NE(LoadLibraryW(L"riched20.dll"), nullptr);
    HWND control = CreateWindowExW(0, RICHEDIT_CLASSW, L"", ES_MULTILINE, 0, 0, 200, 200, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(control, nullptr);
    // The control reports paragraph breaks as CR; any LF is stripped so the comparison does not
    // depend on it.
    const auto shown = [control] {
        wchar_t buffer[512] = {};
        GetWindowTextW(control, buffer, 512);
        std::wstring text = buffer;
        std::erase(text, L'\n');
        return text;
    };
    StreamRTFIntoControl(control, GeneralTextToRTF("Title {1}\r\nCaption:\r\n  Key : a \\ b\r\n", kFont));
    // A document's last paragraph mark ends it and is not shown.
    EXPECT_EQ(shown(), L"Title {1}\rCaption:\r  Key : a \\ b");
    StreamRTFIntoControl(control, AssemblerTextToRTF("; P\r\n0040  nop ; c", kFont));
    EXPECT_EQ(shown(), L"; P\r0040  nop ; c");
    StreamRTFIntoControl(control, CPUTextToRTF("EAX: 00000001   EDI: 00000002\r\n", kFont,
                                               DialogFontTextWidth(static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT)))));
    // Each tab stop of the CPU document reads back as a tab character between the columns.
    EXPECT_EQ(shown(), L"EAX:\t00000001\tEDI:\t00000002");
    SetRTFControlBkColor(control, -COLOR_WINDOW);
    DestroyWindow(control);
}

TEST(RTFTextTest, DialogFontWidthsGrowWithTheText) {
    const TRTFTextWidth width = DialogFontTextWidth(static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT)));
    EXPECT_GT(width("0"), 0);
    // With a fixed-pitch font the width is linear in the length, as the tab-stop arithmetic
    // assumes.
    EXPECT_EQ(width("00000000"), 8 * width("0"));
}

}  // namespace
}  // namespace crashreport
