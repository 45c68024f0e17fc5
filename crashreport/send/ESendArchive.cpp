#include "crashreport/send/ESendArchive.h"

#include "crashreport/codecs/EZip.h"
#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/send/ESendContext.h"
#include "framework/CodePage.h"

#include <windows.h>

namespace crashreport {

bool ZipAttachedFiles(const std::string& zipName, const std::string& password, const std::vector<std::string>& files) {
    if (files.empty()) return true;
    TZipWriter zip(zipName, password);
    if (!zip.IsOpen()) return false;
    for (const std::string& file : files) {
        // A file that vanished after the list was made is left out, as a
        // missing one would have been.
        if (FileExists(file)) zip.AddFile(file, ExtractFileName(file));
    }
    return true;
}

void PrepareAttachments(TSendContext& context, bool forEmail) {
    const TSendReport& report = context.Report;
    std::vector<std::string> files =
        GetAttachedFiles(report.Files, forEmail, report.ScreenshotTaken, report.PageCaptured);
    if (report.Events.AttachedFilesRequest) context.Sync([&] { report.Events.AttachedFilesRequest(files); });
    std::erase_if(files, [](const std::string& file) { return !FileExists(file); });
    const std::string zipName = GetZipFileName(report.Files);
    if (!ZipAttachedFiles(zipName, context.Values.TrackerField7, files)) {
        // The send goes on: every road treats a missing archive as a report
        // without attachment.
        OutputDebugStringW((L"Cannot create the report archive " + framework::Cp936ToWide(zipName)).c_str());
    }
    context.Attachments = {zipName};
}

}  // namespace crashreport
