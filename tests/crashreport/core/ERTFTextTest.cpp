/*
 * Tests the RTF builders. The header must declare the font and the colour table. General report
 * text is coloured line by line, and assembler lines are split at their comment. A real rich-edit
 * control then reads the documents back, to show that the escaping keeps the original text.
 */
#include "crashreport/core/ERTFText.h"

#include "crashreport/core/ERichEdit.h"

#include <windows.h>
#include <richedit.h>

#include <gtest/gtest.h>

namespace crashreport {
namespace {

// Charset 134 and size 9 reach the header as \fcharset134 and \fs18, since RTF sizes count half
// points.
const TRTFFont kFont{134, "Courier New", 9};

std::string Lines(std::string_view rtf) {
    // The lines after the header and the "\f0\fs" line, without the final "}".
    const std::string_view start = "\\f0\\fs18\r\n";
    // The marker is always present, because every builder header ends with it; the tests rely on
    // that.
    const size_t at = rtf.find(start);
    // The length drops everything up to and including the marker, plus the single closing "}".
    return std::string(rtf.substr(at + start.size(), rtf.size() - at - start.size() - 1));
}

TEST(RTFTextTest, HeaderNamesTheFont) {
    const std::string rtf = GeneralTextToRTF("", kFont);
    EXPECT_TRUE(rtf.starts_with("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fmodern\\fprq1"
                                "\\fcharset134 Courier New;}}\r\n{\\colortbl ;\\red0\\green100\\blue100;"));
    EXPECT_TRUE(rtf.ends_with("\\f0\\fs18\r\n}"));
}

// The first line is the title, in colour 1 and bold. A line ending in ":" gets colour 3 and bold.
// A dash line gets colour 3 only when it starts at column 0. "  Key : value" splits into the key
// in colour 5, the first word in colour 4 and the rest in colour 2. Braces are escaped, and a last
// line without CR LF gets no \par.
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

TEST(RTFTextTest, AssemblerLinesSplitAtTheirComment) {
    // A comment line is colour 4 and bold. The address is colour 5, the instruction colour 7, and
    // the text from ";" onward colour 6. A line holding only an address gets no instruction part.
    EXPECT_EQ(Lines(AssemblerTextToRTF("; Unit.Proc (Line 12)\r\n00401000  push ebp ; save {frame}\r\n00401001", kFont)),
              "\\cf4\\b ; Unit.Proc (Line 12)\\b0\\par\r\n"
              "\\cf5 00401000\\b0\\cf7   push ebp \\cf6 ; save \\{frame\\}\\par\r\n"
              "\\cf5 00401001\\par\r\n");
}

// The rich-edit control itself reads the documents back to their text.
TEST(RTFTextTest, RichEditShowsTheOriginalText) {
    // The DLL must be loaded first, so that the RICHEDIT_CLASSW window class exists.
    ASSERT_NE(LoadLibraryW(L"riched20.dll"), nullptr);
    HWND control = CreateWindowExW(0, RICHEDIT_CLASSW, L"", ES_MULTILINE, 0, 0, 200, 200, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(control, nullptr);
    const auto shown = [control] {
        wchar_t buffer[512] = {};
        GetWindowTextW(control, buffer, 512);
        std::wstring text = buffer;
        // The expected strings show paragraphs ending in "\r", so dropping any "\n" keeps the
        // comparison independent of the line-end form.
        std::erase(text, L'\n');
        return text;
    };
    StreamRTFIntoControl(control, GeneralTextToRTF("Title {1}\r\nCaption:\r\n  Key : a \\ b\r\n", kFont));
    // A document's last paragraph mark ends it and is not shown.
    EXPECT_EQ(shown(), L"Title {1}\rCaption:\r  Key : a \\ b");
    StreamRTFIntoControl(control, AssemblerTextToRTF("; P\r\n0040  nop ; c", kFont));
    EXPECT_EQ(shown(), L"; P\r0040  nop ; c");
    SetRTFControlBkColor(control, -COLOR_WINDOW);
    DestroyWindow(control);
}

}  // namespace
}  // namespace crashreport
