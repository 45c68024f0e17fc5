/*
 * Sends a report's attachments to a tracker by HTTP, HTTPS or FTP. Each road opens the context's
 * progress and builds one upload request from the options and the context through UploadRequestOf.
 * It hands that request to the framework's uploader, closes the progress, and turns the uploader's
 * integer result into true or a recorded error through UploadOutcome. Upload states reach the
 * progress window through a callback that ShowUploadState turns into texts and percentages.
 */
#include "crashreport/send/EUploadRoads.h"

#include "crashreport/send/ESendContext.h"
#include "crashreport/send/EWebUpload.h"
#include "crashreport/send/EWebURL.h"

#include <cmath>

namespace crashreport {
namespace {

// States other than the three below leave the window unchanged. With total 2048 and done 512 the
// bar shows lround(25.0) = 25; a total of 0 or less skips the position, so no division by zero
// happens.
void ShowUploadState(TSendProgress& progress, uint8_t state, int64_t total, int64_t done) {
    switch (state) {
    case usStarting:
        progress.SetPosition(0);
        progress.SetText(txSendConnecting);
        break;
    case usConnected:
        progress.SetText(txSendConnected);
        break;
    case usWritten:
        progress.SetText(txSendSending);
        if (total > 0) progress.SetPosition(static_cast<int>(std::lround(double(done) / double(total) * 100)));
        break;
    default:
        break;
    }
}

// The upload of the context's attachments, each under its decorated name,
// to the options' address and account.
TUploadRequest UploadRequestOf(TSendContext& context) {
    const TRavelinOptionValues& values = context.Values;
    TURLParts url;
    // A port text that is no number only fails the parse; the port is
    // replaced from the options anyway.
    ParseURL(values.TrackerURL, url);
    TUploadRequest request;
    request.Host = url.Host;
    request.Path = url.Path;
    request.Port = static_cast<uint16_t>(values.TrackerPort);
    request.UserName = values.TrackerUserID;
    request.Password = values.TrackerPassword;
    request.FilePaths = context.Attachments;
    // FileNames runs parallel to FilePaths, index for index, so the uploader can pair each path
    // with its decorated name.
    for (const std::string& file : context.Attachments) request.FileNames.push_back(context.DecoratedName(file));
    // The proxy address is set only when a proxy URL is given; its user and password are copied
    // either way.
    if (!values.WebProxyURL.empty()) request.Proxy.Address = values.WebProxyURL + ":" + std::to_string(values.WebProxyPort);
    request.Proxy.User = values.WebProxyUserID;
    request.Proxy.Password = values.WebProxyPassword;
    // The lambda holds a reference to the context's progress, so the request must not outlive the
    // context.
    request.Progress = [&progress = context.Progress](uint8_t state, int64_t total, int64_t done) {
        ShowUploadState(progress, state, total, done);
    };
    request.Timeout = context.Services.Timeout;
    return request;
}

// A result of 0 is success; any other result is recorded as the last error under the road's code.
bool UploadOutcome(TRavelinErrorCode code, const std::string& name, int result, const std::string& errorText) {
    if (result == 0) return true;
    SetLastRavelinError(code, UploadErrorMessage(name, result, errorText));
    return false;
}

}  // namespace

bool THTTPUploadRoad::Send(TSendContext& context) {
    context.OpenProgress();
    TUploadRequest request = UploadRequestOf(context);
    // The URL's path without the "/" that ended its host.
    request.Path = "/" + request.Path;
    request.Secure = secure_;
    if (context.Report.Events.CustomWebFieldsRequest) {
        context.Sync([&] { context.Report.Events.CustomWebFieldsRequest(request.Fields); });
    }
    int result = 0;
    std::string errorText;
    // With no attachments, result stays 0 and the road reports success without contacting the
    // site.
    if (!request.FilePaths.empty()) result = UploadFilesHTTP(request, errorText);
    context.Progress.Close();
    return UploadOutcome(ErrorCode(), secure_ ? "HTTPS" : "HTTP", result, errorText);
}

bool TFTPUploadRoad::Send(TSendContext& context) {
    context.OpenProgress();
    std::string errorText;
    const int result = UploadFilesFTP(UploadRequestOf(context), errorText);
    context.Progress.Close();
    return UploadOutcome(ErrorCode(), "FTP", result, errorText);
}

std::string UploadErrorMessage(const std::string& name, int code, const std::string& errorText) {
    std::string detail;
    // Code -1 means the WinINet library is missing; that message takes precedence over any error
    // text.
    if (code == -1) {
        detail = " - Cannot find the \"wininet.dll\" library.";
    } else if (!errorText.empty()) {
        detail = " (" + errorText + ")";
    }
    return name + " error code: " + std::to_string(code) + detail;
}

}  // namespace crashreport
