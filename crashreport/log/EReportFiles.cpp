/*
 * Derives the paths of a report's temporary files and attachments from settings copied once from
 * the module options, and writes or reads some of those files. Every temporary name is tempDir
 * with a file name appended directly, so tempDir has to end in a separator. Optional attachments
 * (screenshot, last HTML page, XML log) get a name only while their send-option bit is set. The
 * screenshot and page also need to have been captured. An empty name means the file is not part of
 * the report, and GetAttachedFiles and the save functions skip it.
 */
#include "crashreport/log/EReportFiles.h"

#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/log/ELogFile.h"
#include "crashreport/log/ELogXML.h"
#include "framework/CodePage.h"
#include "framework/File.h"

#include <cstdio>

namespace crashreport {
namespace {

// Returns the name joined to tempDir when the option's bit is set and an empty string otherwise,
// which callers read as not attached.
std::string WhenSet(const TReportFileSettings& settings, uint16_t bit, std::string name) {
    return HasOption(settings.sendOptions, bit) ? settings.tempDir + name : std::string();
}

}  // namespace

// Copies the options once, so the name functions need no access to them; the log file name is
// expanded here.
TReportFileSettings GetReportFileSettings(const TRavelinModuleOptions& options, std::string tempDir) {
    TReportFileSettings settings;
    settings.tempDir = std::move(tempDir);
    settings.sendOptions = options.values().SendOptions;
    settings.attachOption = options.values().AttachOption;
    settings.attachedFiles = options.values().AttachedFiles;
    settings.logFileName = options.ExpandText(options.GetLogFileName());
    return settings;
}

// Appends trimmed pieces to `list` without clearing it. An empty piece is kept only with
// `addEmpty`, and never at the end: "a;;b;" gives "a", "", "b", or "a", "b" without `addEmpty`.
void SplitText(std::string_view text, std::vector<std::string>& list, std::string_view delimiters, bool addEmpty) {
    size_t start = 0;
    for (;;) {
        const size_t end = text.find_first_of(delimiters, start);
        std::string piece = Trim(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        const bool last = end == std::string_view::npos;
        if (!piece.empty() || (addEmpty && !last)) list.push_back(std::move(piece));
        if (last) return;
        start = end + 1;
    }
}

std::string DecorateFileName(std::string_view fileName, uint16_t sendOptions, std::string_view computerName,
                             const SYSTEMTIME& exceptionTime) {
    // Builds the title, then "__" and the computer name, then "__" and a 14-digit stamp of the
    // exception time from year to second, then the original extension. The stamp and its NUL fit
    // the 16-byte buffer.
    std::string name = ExtractFileTitle(fileName);
    if (HasOption(sendOptions, send_options::kAddComputerToName)) name += "__" + std::string(computerName);
    if (HasOption(sendOptions, send_options::kAddDateToName)) {
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "%04u%02u%02u%02u%02u%02u", exceptionTime.wYear, exceptionTime.wMonth,
                      exceptionTime.wDay, exceptionTime.wHour, exceptionTime.wMinute, exceptionTime.wSecond);
        name += "__";
        name += stamp;
    }
    return name + ExtractFileExt(fileName);
}

std::string GetScreenshotFileName(const TReportFileSettings& settings) {
    return WhenSet(settings, send_options::kAttachScreenshot, "Screenshot.png");
}

std::string GetTakenScreenshotFileName(const TReportFileSettings& settings, bool screenshotTaken) {
    return screenshotTaken ? GetScreenshotFileName(settings) : std::string();
}

std::string GetTempLogFileName(const TReportFileSettings& settings) {
    return settings.tempDir + ExtractFileName(settings.logFileName);
}

std::string GetZipFileName(const TReportFileSettings& settings) { return settings.tempDir + "BugReport.zip"; }

std::string GetTempBinFileName(const std::string& tempDir, DWORD processId, HMODULE module) {
    char name[24];
    // Eight hex digits each for the process id and the module handle, then ".bin"; these 21 bytes
    // with the NUL fit the buffer.
    std::snprintf(name, sizeof name, "%08lX%08lX.bin", static_cast<unsigned long>(processId),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(module)));
    return tempDir + name;
}

std::string GetLastHTMLPageFileName(const TReportFileSettings& settings) {
    return WhenSet(settings, send_options::kAttachLastHTMLPage, "LastHTMLPage.html");
}

std::string GetSavedHTMLPageFileName(const TReportFileSettings& settings, bool pageCaptured) {
    return pageCaptured ? GetLastHTMLPageFileName(settings) : std::string();
}

std::string GetXMLLogFileName(const TReportFileSettings& settings) {
    // The log file's name with ".xml" in place of its extension, inside tempDir.
    return WhenSet(settings, send_options::kAttachXMLLog, ChangeFileExt(ExtractFileName(settings.logFileName), ".xml"));
}

void SaveLastHTMLPage(const TReportFileSettings& settings, bool pageCaptured, std::string_view text) {
    const std::string name = GetSavedHTMLPageFileName(settings, pageCaptured);
    // Nothing is written unless the option is set and a page was captured.
    if (name.empty()) return;
    framework::File file = framework::File::Create(framework::Cp936ToWide(name));
    file.Write(text.data(), text.size());
}

std::string SaveXMLLogFile(const TReportFileSettings& settings, std::string_view reportText,
                           const std::string& password) {
    const std::string xmlName = GetXMLLogFileName(settings);
    // Returns empty when the XML attachment is off; otherwise it returns the path written.
    if (xmlName.empty()) return {};
    // The temporary copy has a name even when it was never written; a log
    // read from a missing copy would give an XML log without any report.
    const std::string copy = GetTempLogFileName(settings);
    TLogFile log = FileExists(copy) ? TLogFile(copy, true) : TLogFile();
    // With no stored report, the current report text is used alone, and maxCount 1 keeps just that
    // one.
    if (log.GetCount() == 0) log.AddItem(reportText, 1);
    log.Password = password;
    SaveToXMLFile(log, xmlName);
    return xmlName;
}

std::string LoadTextFromFile(const std::string& fileName) {
    // An empty or missing file name reads as empty text.
    if (fileName.empty() || !FileExists(fileName)) return {};
    // Sharing write access lets the function read a file that another handle is still writing.
    framework::File file = framework::File::OpenRead(framework::Cp936ToWide(fileName), FILE_SHARE_READ | FILE_SHARE_WRITE);
    std::string text(static_cast<size_t>(file.Size()), '\0');
    // The text is resized to the bytes actually read, which may be fewer than the size taken
    // before.
    text.resize(file.Read(text.data(), text.size()));
    return text;
}

std::vector<std::string> GetAttachedFiles(const TReportFileSettings& settings, bool forEmail, bool screenshotTaken,
                                          bool pageCaptured) {
    std::vector<std::string> files;
    SplitText(settings.attachedFiles, files, ";", false);
    // The log copy is attached except for email with a nonzero attach option.
    if (!forEmail || settings.attachOption == 0) files.push_back(GetTempLogFileName(settings));
    // The optional files follow in this order, and names that came out empty are not attached.
    for (std::string name : {GetTakenScreenshotFileName(settings, screenshotTaken),
                             GetSavedHTMLPageFileName(settings, pageCaptured), GetXMLLogFileName(settings)}) {
        if (!name.empty()) files.push_back(std::move(name));
    }
    return files;
}

}  // namespace crashreport
