#include "crashreport/send/EWebUpload.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/send/ESendFiles.h"
#include "crashreport/send/EWebForms.h"
#include "crashreport/send/EWebInet.h"
#include "framework/CodePage.h"
#include "framework/WinInetFtpClient.h"
#include "framework/WinInetHttpClient.h"

#include <algorithm>
#include <mutex>

namespace crashreport {
namespace {

constexpr wchar_t kAgent[] = L"Ravelin";
constexpr int kNoWinInet = -1;

struct UploadProxy {
    std::mutex lock;
    std::string address;  // host:port, '' = direct
    std::string user;
    std::string password;
};

UploadProxy& Proxy() {
    static UploadProxy proxy;
    return proxy;
}

struct ProxySnapshot {
    std::string address, user, password;
};

ProxySnapshot TakeProxy() {
    UploadProxy& proxy = Proxy();
    std::lock_guard<std::mutex> hold(proxy.lock);
    return {proxy.address, proxy.user, proxy.password};
}

framework::WinInetSessionSettings SessionSettings(const ProxySnapshot& proxy) {
    framework::WinInetSessionSettings settings;
    settings.Agent = kAgent;
    settings.Proxy = proxy.address;
    settings.ProxyCredentials = {proxy.user, proxy.password};
    return settings;
}

framework::HttpTimeouts Timeouts(uint32_t milliseconds) { return {milliseconds, milliseconds, milliseconds}; }

// The failed upload's result code, its text in `errorText`; an exception
// that is no failed exchange goes on.
int Failed(std::string& errorText) {
    const std::optional<TWebFailure> failure = WebFailureOf(std::current_exception());
    if (!failure) throw;
    errorText = failure->Text;
    // A failure without a code of its own must not read as success.
    return failure->Code != 0 ? static_cast<int>(failure->Code) : ERROR_INTERNET_INTERNAL_ERROR;
}

}  // namespace

void SetUploadProxy(const std::string& host, const std::string& port) {
    UploadProxy& proxy = Proxy();
    std::lock_guard<std::mutex> hold(proxy.lock);
    proxy.address = host.empty() ? std::string() : host + ":" + port;
}

void SetUploadProxyAuth(const std::string& user, const std::string& password) {
    UploadProxy& proxy = Proxy();
    std::lock_guard<std::mutex> hold(proxy.lock);
    proxy.user = user;
    proxy.password = password;
}

int UploadFilesHTTP(const std::string& host, const std::string& path, const std::string& userName,
                    const std::string& password, uint16_t port, bool secure,
                    const std::vector<std::string>& filePaths, const std::vector<std::string>& fileNames,
                    const std::vector<std::string>& fields, const TUploadProgress& progress, std::string& errorText,
                    uint32_t timeout) {
    errorText.clear();
    const framework::WinInetApi* api = framework::SystemWinInet();
    if (!api) return kNoWinInet;
    const auto report = [&](uint8_t state, int64_t total, int64_t done) {
        if (progress) progress(state, total, done);
    };
    const std::string boundary = CreateMultipartBoundary();
    framework::HttpRequest request;
    request.Verb = "POST";
    // Port 0 is the scheme's own.
    request.Url = std::string(secure ? "https://" : "http://") + host + (port ? ":" + std::to_string(port) : "") +
                  (path.starts_with("/") ? "" : "/") + path;
    request.ContentType = "multipart/form-data; boundary=" + boundary;
    request.Body = BuildUploadBody(filePaths, fileNames, fields, boundary);
    request.Credentials = {userName, password};
    const auto length = static_cast<int64_t>(request.Body.size());
    report(usStarting, length, 0);
    try {
        framework::WinInetHttpClient client(*api, SessionSettings(TakeProxy()));
        client.Timeouts = Timeouts(timeout);
        client.PragmaNoCache = false;
        client.Connect(request.Url, {});
        report(usConnected, length, 0);
        client.OnSent = [&](int64_t sent, int64_t total) { report(usWritten, total, sent); };
        const framework::HttpResponse answer = client.Send(request);
        if (answer.StatusCode >= 200 && answer.StatusCode <= 299) return 0;
        errorText = framework::Utf8ToCp936(answer.Reason);
        return answer.StatusCode;
    } catch (...) {
        return Failed(errorText);
    }
}

int UploadFilesFTP(const std::string& host, const std::string& directory, const std::string& userName,
                   const std::string& password, uint16_t port, const std::vector<std::string>& filePaths,
                   const std::vector<std::string>& fileNames, const TUploadProgress& progress,
                   std::string& errorText, uint32_t timeout) {
    errorText.clear();
    if (filePaths.empty()) return 0;
    const framework::WinInetApi* api = framework::SystemWinInet();
    if (!api) return kNoWinInet;
    const auto report = [&](uint8_t state, int64_t total, int64_t done) {
        if (progress) progress(state, total, done);
    };
    const size_t count = std::min(filePaths.size(), fileNames.size());
    std::vector<std::string> contents(count);
    std::vector<bool> present(count);
    int64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        present[i] = ReadSendFile(filePaths[i], contents[i]);
        total += static_cast<int64_t>(contents[i].size());
    }
    report(usStarting, total, 0);
    try {
        framework::WinInetFtpClient client(*api, SessionSettings(TakeProxy()), Timeouts(timeout));
        client.Connect(host, port, {userName, password});
        report(usConnected, total, 0);
        std::string folder = directory;
        if (!folder.empty() && folder.back() != '/') folder += '/';
        int64_t done = 0;
        for (size_t i = 0; i < count; ++i) {
            if (!present[i]) continue;
            client.Store(folder + ExtractFileName(fileNames[i]), contents[i],
                         [&](int64_t written) { report(usWritten, total, done + written); });
            done += static_cast<int64_t>(contents[i].size());
        }
        return 0;
    } catch (...) {
        return Failed(errorText);
    }
}

}  // namespace crashreport
