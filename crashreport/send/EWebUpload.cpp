/*
 * Sends the report files over WinINet. UploadFilesHTTP posts all files and fields as one multipart
 * body; UploadFilesFTP reads every file first and then stores them one by one. Each opens a
 * session with the request's proxy and agent. Each reports usStarting, usConnected and then
 * usWritten through the optional callback. Each turns an exception of the web clients into an
 * error code and text through Failed, while any other exception leaves the function.
 */
#include "crashreport/send/EWebUpload.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/send/ESendFiles.h"
#include "crashreport/send/EWebForms.h"
#include "crashreport/send/EWebInet.h"
#include "framework/CodePage.h"
#include "framework/WinInetFtpClient.h"
#include "framework/WinInetHttpClient.h"

#include <algorithm>
#include <optional>

namespace crashreport {
namespace {

constexpr wchar_t kAgent[] = L"Ravelin";
constexpr int kNoWinInet = -1;

framework::WinInetSessionSettings SessionSettings(const TUploadProxy& proxy) {
    framework::WinInetSessionSettings settings;
    settings.Agent = kAgent;
    settings.Proxy = proxy.Address;
    settings.ProxyCredentials = {proxy.User, proxy.Password};
    return settings;
}

void Report(const TUploadRequest& upload, uint8_t state, int64_t total, int64_t done) {
    if (upload.Progress) upload.Progress(state, total, done);
}

// One value serves as all three of the client's timeouts.
framework::HttpTimeouts Timeouts(uint32_t milliseconds) { return {milliseconds, milliseconds, milliseconds}; }

// The failed upload's result code, its text in `errorText`; an exception
// that is no failed exchange goes on.
int Failed(std::string& errorText) {
    // Called only inside a catch block: current_exception names the exception being handled, and
    // the bare throw rethrows it to the caller. Called anywhere else, the throw would end the
    // program.
    const std::optional<TWebFailure> failure = WebFailureOf(std::current_exception());
    if (!failure) throw;
    errorText = failure->Text;
    // A failure without a code of its own must not read as success.
    return failure->Code != 0 ? static_cast<int>(failure->Code) : ERROR_INTERNET_INTERNAL_ERROR;
}

}  // namespace

int UploadFilesHTTP(const TUploadRequest& upload, std::string& errorText) {
    errorText.clear();
    // Without WinINet the result is -1 before any body is built.
    const framework::WinInetApi* api = framework::SystemWinInet();
    if (!api) return kNoWinInet;
    const std::string boundary = CreateMultipartBoundary();
    framework::HttpRequest request;
    request.Verb = "POST";
    // Port 0 is the scheme's own.
    request.Url = std::string(upload.Secure ? "https://" : "http://") + upload.Host +
                  (upload.Port ? ":" + std::to_string(upload.Port) : "") + (upload.Path.starts_with("/") ? "" : "/") +
                  upload.Path;
    request.ContentType = "multipart/form-data; boundary=" + boundary;
    // The whole body is built in memory before connecting, so its size is the total of every
    // progress report.
    request.Body = BuildUploadBody(upload.FilePaths, upload.FileNames, upload.Fields, boundary);
    request.Credentials = {upload.UserName, upload.Password};
    const auto length = static_cast<int64_t>(request.Body.size());
    Report(upload, usStarting, length, 0);
    try {
        framework::WinInetHttpClient client(*api, SessionSettings(upload.Proxy));
        client.Timeouts = Timeouts(upload.Timeout);
        client.PragmaNoCache = false;
        client.Connect(request.Url, {});
        Report(upload, usConnected, length, 0);
        // Set after Connect, so only bytes of the body are reported. The callback refers to
        // `upload` by reference, which lives through Send.
        client.OnSent = [&](int64_t sent, int64_t total) { Report(upload, usWritten, total, sent); };
        const framework::HttpResponse answer = client.Send(request);
        // Any 2xx is success. Another status, say 404, is returned as it is, with the server's
        // reason turned from UTF-8 into code page 936.
        if (answer.StatusCode >= 200 && answer.StatusCode <= 299) return 0;
        errorText = framework::Utf8ToCp936(answer.Reason);
        return answer.StatusCode;
    } catch (...) {
        return Failed(errorText);
    }
}

int UploadFilesFTP(const TUploadRequest& upload, std::string& errorText) {
    errorText.clear();
    // An empty list succeeds without loading WinINet.
    if (upload.FilePaths.empty()) return 0;
    const framework::WinInetApi* api = framework::SystemWinInet();
    if (!api) return kNoWinInet;
    // Pairs by index; the surplus entries of the longer vector are ignored.
    const size_t count = std::min(upload.FilePaths.size(), upload.FileNames.size());
    std::vector<std::string> contents(count);
    std::vector<bool> present(count);
    int64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        // Every file is read before connecting, so the first report knows the total; a file that
        // cannot be read is marked absent and skipped later, which is no failure.
        present[i] = ReadSendFile(upload.FilePaths[i], contents[i]);
        total += static_cast<int64_t>(contents[i].size());
    }
    Report(upload, usStarting, total, 0);
    try {
        framework::WinInetFtpClient client(*api, SessionSettings(upload.Proxy), Timeouts(upload.Timeout));
        client.Connect(upload.Host, upload.Port, {upload.UserName, upload.Password});
        Report(upload, usConnected, total, 0);
        std::string folder = upload.Path;
        // "" stays "" (the account's own folder); "in" becomes "in/".
        if (!folder.empty() && folder.back() != '/') folder += '/';
        int64_t done = 0;
        // With files of 100 and 50 bytes, 20 bytes into the second store report 120 of 150.
        for (size_t i = 0; i < count; ++i) {
            if (!present[i]) continue;
            client.Store(folder + ExtractFileName(upload.FileNames[i]), contents[i],
                         [&](int64_t written) { Report(upload, usWritten, total, done + written); });
            // done grows only once a store has returned, so each callback adds its own count to
            // the files already stored.
            done += static_cast<int64_t>(contents[i].size());
        }
        return 0;
    } catch (...) {
        return Failed(errorText);
    }
}

}  // namespace crashreport
