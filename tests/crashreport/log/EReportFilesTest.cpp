/*
 * Tests the helpers that name and gather the files sent with a report. SplitText splits a
 * delimited list, and DecorateFileName appends a computer name and a timestamp. The Get...FileName
 * functions derive paths from TReportFileSettings and its sendOptions bits, and GetAttachedFiles
 * collects the user's files, the log copy and the optional extras. The last test writes real files
 * in a TestFolder to check SaveXMLLogFile and SaveLastHTMLPage.
 */
#include "crashreport/log/EReportFiles.h"
#include "crashreport/log/ELogFile.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/crashreport/SampleReport.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

using namespace send_options;

// With false, items are trimmed, empty ones dropped, and the results appended after what the list
// already holds. With true, empty items between delimiters are kept, but no item follows the final
// ";".
TEST(ReportFilesTest, SplitText) {
    std::vector<std::string> list = {"kept"};
    SplitText(" a; ;b ;", list, ";", false);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "a", "b"}));
    list.clear();
    SplitText(" a; ;b ;", list, ";", true);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));
    list.clear();
    SplitText("x,y;z", list, ",;", false);
    EXPECT_EQ(list, (std::vector<std::string>{"x", "y", "z"}));
}

TEST(ReportFilesTest, DecorateFileName) {
    // The fields are year 2014, month 6, weekday 2, day 10, 08:05:09 and 0 ms. They give
    // "20140610080509"; the weekday and milliseconds play no part.
    const SYSTEMTIME time = {2014, 6, 2, 10, 8, 5, 9, 0};
    const struct {
        uint16_t options;
        const char* name;
    } cases[] = {
        {0, "Report.rvl"},
        {kAddComputerToName, "Report__PC1.rvl"},
        {kAddDateToName, "Report__20140610080509.rvl"},
        {kAddComputerToName | kAddDateToName, "Report__PC1__20140610080509.rvl"},
    };
    for (const auto& c : cases) {
        // Only the file name is returned, without the folder. The computer name comes before the
        // date, each after "__" and before the extension.
        EXPECT_EQ(DecorateFileName("C:\\x\\Report.rvl", c.options, "PC1", time), c.name);
    }
    // The dot in the folder name is not taken for an extension, so the suffix goes at the end of
    // "Report".
    EXPECT_EQ(DecorateFileName("C:\\x.y\\Report", kAddComputerToName, "PC1", time), "Report__PC1");
}

TEST(ReportFilesTest, NamesFollowTheOptions) {
    // With no send options, the screenshot, HTML page and XML names are empty. The temp log is the
    // log's file name in the temp folder, and the zip has a fixed name.
    TReportFileSettings settings{"C:\\T\\", 0, 0, "", "D:\\logs\\App.rvl"};
    EXPECT_EQ(GetScreenshotFileName(settings), "");
    EXPECT_EQ(GetLastHTMLPageFileName(settings), "");
    EXPECT_EQ(GetXMLLogFileName(settings), "");
    EXPECT_EQ(GetTempLogFileName(settings), "C:\\T\\App.rvl");
    EXPECT_EQ(GetZipFileName(settings), "C:\\T\\BugReport.zip");
    // The name is 8 hex digits of the number and then 8 of the module handle: 0x1A2B gives
    // 00001A2B, and 0x400000 gives 00400000.
    EXPECT_EQ(GetTempBinFileName("C:\\T\\", 0x1A2B, reinterpret_cast<HMODULE>(0x400000)), "C:\\T\\00001A2B00400000.bin");
    settings.sendOptions = kAttachScreenshot | kAttachLastHTMLPage | kAttachXMLLog;
    EXPECT_EQ(GetScreenshotFileName(settings), "C:\\T\\Screenshot.png");
    // The taken-screenshot and saved-page names need both the option bit and a true flag.
    EXPECT_EQ(GetTakenScreenshotFileName(settings, false), "");
    EXPECT_EQ(GetTakenScreenshotFileName(settings, true), "C:\\T\\Screenshot.png");
    EXPECT_EQ(GetSavedHTMLPageFileName(settings, false), "");
    EXPECT_EQ(GetSavedHTMLPageFileName(settings, true), "C:\\T\\LastHTMLPage.html");
    // The XML log takes the log's base name with the extension .xml, in the temp folder.
    EXPECT_EQ(GetXMLLogFileName(settings), "C:\\T\\App.xml");
}

TEST(ReportFilesTest, AttachedFiles) {
    TReportFileSettings settings{"C:\\T\\", 0, 0, " a.txt; ;b.txt ;", "App.rvl"};
    const struct {
        uint16_t options;
        uint8_t attachOption;
        bool forEmail, screenshot, page;
        std::vector<std::string> files;
    } cases[] = {
        {0, 0, false, true, true, {"a.txt", "b.txt", "C:\\T\\App.rvl"}},
        {0, 1, true, false, false, {"a.txt", "b.txt"}},
        {0, 1, false, false, false, {"a.txt", "b.txt", "C:\\T\\App.rvl"}},
        {kAttachScreenshot | kAttachLastHTMLPage | kAttachXMLLog, 0, true, true, true,
         {"a.txt", "b.txt", "C:\\T\\App.rvl", "C:\\T\\Screenshot.png", "C:\\T\\LastHTMLPage.html", "C:\\T\\App.xml"}},
        {kAttachScreenshot | kAttachLastHTMLPage, 0, true, false, false, {"a.txt", "b.txt", "C:\\T\\App.rvl"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.size());
        settings.sendOptions = c.options;
        settings.attachOption = c.attachOption;
        EXPECT_EQ(GetAttachedFiles(settings, c.forEmail, c.screenshot, c.page), c.files);
    }
}

TEST(ReportFilesTest, TheXMLLogHoldsTheLogCopyOrElseTheReport) {
    testing::TestFolder folder(L"reportfiles");
    TReportFileSettings settings{folder.Cp936() + "\\", 0, 0, "", "D:\\logs\\App.rvl"};
    const std::string xmlName = folder.Cp936(L"App.xml");
    testing::SampleReport sample;
    sample.exceptionId = "ABCD";

    // Without kAttachXMLLog, nothing is saved: the name is empty and no App.xml appears in the
    // folder.
    EXPECT_EQ(SaveXMLLogFile(settings, sample.Text(), ""), "") << "not wanted";
    EXPECT_EQ(GetFileAttributesW((folder.path() + L"\\App.xml").c_str()), INVALID_FILE_ATTRIBUTES);

    settings.sendOptions = kAttachXMLLog;
    // No log copy in the temp folder: the XML holds the report itself.
    EXPECT_EQ(SaveXMLLogFile(settings, sample.Text(), ""), xmlName);
    std::string xml = LoadTextFromFile(xmlName);
    EXPECT_NE(xml.find("Value=\"ABCD\""), std::string::npos) << xml;

    {
        // The copy is saved and closed at the end of this block, before SaveXMLLogFile reads it.
        TLogFile copy(GetTempLogFileName(settings), false);
        for (const char* id : {"0001", "0002"}) {
            sample.exceptionId = id;
            copy.AddItem(sample.Text(), -1);
        }
        copy.Save();
    }
    // Once the temp log copy exists, the report text passed in is not used. The XML is rewritten
    // from the copy, so the earlier "ABCD" is gone.
    EXPECT_EQ(SaveXMLLogFile(settings, "ignored", ""), xmlName);
    xml = LoadTextFromFile(xmlName);
    EXPECT_NE(xml.find("Value=\"0001\""), std::string::npos);
    EXPECT_NE(xml.find("Value=\"0002\""), std::string::npos);
    EXPECT_EQ(xml.find("Value=\"ABCD\""), std::string::npos);

    settings.sendOptions = kAttachLastHTMLPage;
    // With false, the test expects LoadTextFromFile to give an empty string. The same call gives
    // an empty string for an empty file name too.
    SaveLastHTMLPage(settings, false, "<html/>");
    EXPECT_EQ(LoadTextFromFile(folder.Cp936(L"LastHTMLPage.html")), "");
    SaveLastHTMLPage(settings, true, "<html/>");
    EXPECT_EQ(LoadTextFromFile(folder.Cp936(L"LastHTMLPage.html")), "<html/>");
    EXPECT_EQ(LoadTextFromFile(""), "");
}

}  // namespace
}  // namespace crashreport
