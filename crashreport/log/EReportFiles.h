#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The files a report produces in the temporary folder, the decoration of
// report file names and the list of files attached to a sent report. Names
// are 8-bit text in code page 936.
namespace crashreport {

class TRavelinModuleOptions;

// Bits of the options' SendOptions that these helpers read.
namespace send_options {
inline constexpr uint16_t kSendLogAsReport = 0x0004;
inline constexpr uint16_t kAttachXMLLog = 0x0008;
inline constexpr uint16_t kAttachScreenshot = 0x0010;
inline constexpr uint16_t kAttachLastHTMLPage = 0x0040;
inline constexpr uint16_t kAddDateToName = 0x0100;
inline constexpr uint16_t kAddComputerToName = 0x0200;
}  // namespace send_options

// What the helpers read: the temporary folder (ending in "\") and the
// settings of the options in force.
struct TReportFileSettings {
    std::string tempDir;
    uint16_t sendOptions = 0;
    uint8_t attachOption = 0;
    // The options' extra attachments, separated by ";".
    std::string attachedFiles;
    // The log file's name, variables expanded.
    std::string logFileName;
};

TReportFileSettings GetReportFileSettings(const TRavelinModuleOptions& options, std::string tempDir);

// Adds the trimmed pieces of `text` between characters of `delimiters` to
// `list`; an empty piece only with `addEmpty`, and never as the last piece.
void SplitText(std::string_view text, std::vector<std::string>& list, std::string_view delimiters, bool addEmpty);

// The bare file name, with "__" + computer name (kAddComputerToName) and then
// "__" + the exception time as "yyyymmddhhnnss" (kAddDateToName) before the
// extension.
std::string DecorateFileName(std::string_view fileName, uint16_t sendOptions, std::string_view computerName,
                             const SYSTEMTIME& exceptionTime);

std::string GetScreenshotFileName(const TReportFileSettings& settings);
// '' unless a screenshot was taken for this exception.
std::string GetTakenScreenshotFileName(const TReportFileSettings& settings, bool screenshotTaken);
// The temporary copy of the log: the temp folder + the log's bare name.
std::string GetTempLogFileName(const TReportFileSettings& settings);
std::string GetZipFileName(const TReportFileSettings& settings);
// The leak detector's data file of the process and module.
std::string GetTempBinFileName(const std::string& tempDir, DWORD processId, HMODULE module);
std::string GetLastHTMLPageFileName(const TReportFileSettings& settings);
// '' while no web page was captured.
std::string GetSavedHTMLPageFileName(const TReportFileSettings& settings, bool pageCaptured);
std::string GetXMLLogFileName(const TReportFileSettings& settings);

// Writes `text` to the saved-page file when there is one to write.
void SaveLastHTMLPage(const TReportFileSettings& settings, bool pageCaptured, std::string_view text);
// The XML copy of the temporary log copy when that file exists, else of a
// log holding only `reportText`, written when the options attach it; the
// names in call stacks deciphered with `password`. Returns the XML file's
// name, '' when none is wanted. Throws on a failed write.
std::string SaveXMLLogFile(const TReportFileSettings& settings, std::string_view reportText,
                           const std::string& password);
// The file's text; '' for an empty name or a missing file.
std::string LoadTextFromFile(const std::string& fileName);

// The files to attach: the extra attachments, the temporary log copy (not
// for an e-mail whose body carries the report), the screenshot taken, the
// saved web page and the XML log.
std::vector<std::string> GetAttachedFiles(const TReportFileSettings& settings, bool forEmail, bool screenshotTaken,
                                          bool pageCaptured);

}  // namespace crashreport
