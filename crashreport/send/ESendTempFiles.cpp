/*
 * Writes the send's temporary files before the branches run and deletes them in the destructor, so
 * the object's scope bounds their life. Every name comes from the report's file settings, and an
 * empty name means that file is not used.
 */
#include "crashreport/send/ESendTempFiles.h"

#include "crashreport/send/ESendContext.h"
#include "framework/CodePage.h"
#include "framework/File.h"

#include <windows.h>

namespace crashreport {
namespace {

void DeleteNamedFile(const std::string& name) {
    // A file never written is no failure: there is nothing to remove.
    if (!name.empty()) DeleteFileW(framework::Cp936ToWide(name).c_str());
}

}  // namespace

void TSendTempFiles::Write() const {
    if (const std::string name = GetTempLogFileName(report_.Files); !name.empty()) {
        std::string text = report_.SendText;
        // The report end is added only when it is missing, so it is never doubled.
        if (!text.ends_with(kReportEnd)) text += kReportEnd;
        framework::File file = framework::File::Create(framework::Cp936ToWide(name));
        file.Write(text.data(), text.size());
    }
    SaveLastHTMLPage(report_.Files, report_.PageCaptured, report_.LastHTMLPage);
    SaveXMLLogFile(report_.Files, report_.ReportText, report_.LogPassword);
}

TSendTempFiles::~TSendTempFiles() {
    // Failed deletions are ignored, so one missing file does not stop the rest from being removed.
    DeleteNamedFile(GetZipFileName(report_.Files));
    DeleteNamedFile(GetXMLLogFileName(report_.Files));
    if (!report_.IsCGIApplication) DeleteNamedFile(GetLastHTMLPageFileName(report_.Files));
    DeleteNamedFile(GetTempLogFileName(report_.Files));
}

}  // namespace crashreport
