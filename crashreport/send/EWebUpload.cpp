#include "crashreport/send/EWebUpload.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/codecs/EBase64.h"
#include "crashreport/send/ESendFiles.h"
#include "crashreport/send/EWebForms.h"
#include "crashreport/send/EWebInet.h"
#include "framework/Win32Error.h"

#include <algorithm>
#include <mutex>

namespace crashreport {
namespace {

constexpr char kAgent[] = "Ravelin";
constexpr DWORD kUploadFlags = 0x8468C200;  // the request flags and no cookies
constexpr DWORD kFTPConnectFlags = INTERNET_FLAG_PASSIVE;
constexpr int kNotANumber = 0x7FFFFFFF;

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

// The failed call's error code, its text in `errorText`. `ftp`: the FTP
// server's reply to the call is the text, when WinINet holds one.
int Failure(const TWinInet& inet, std::string& errorText, bool ftp = false) {
    const DWORD code = LastWinInetError();
    errorText = GetWinInetErrorText(inet, code, ftp);
    if (errorText.empty()) errorText = framework::SystemErrorText(code);
    return static_cast<int>(code);
}

TWinInet::Handle OpenSession(const TWinInet& inet, const ProxySnapshot& proxy, uint32_t timeout) {
    TWinInet::Handle session(inet, proxy.address.empty()
                                       ? inet.InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)
                                       : inet.InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PROXY, proxy.address.c_str(),
                                                            "<local>", 0));
    if (session) inet.SetTimeouts(session.get(), timeout);
    return session;
}

std::string BareFileName(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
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
    const TWinInet inet;
    if (!inet.Loaded()) return -1;
    const auto report = [&](uint8_t state, int64_t total, int64_t done) {
        if (progress) progress(state, total, done);
    };
    const std::string boundary = CreateMultipartBoundary();
    const std::string body = BuildUploadBody(filePaths, fileNames, fields, boundary);
    const int64_t length = static_cast<int64_t>(body.size());
    report(usStarting, length, 0);

    const ProxySnapshot proxy = TakeProxy();
    const TWinInet::Handle session = OpenSession(inet, proxy, timeout);
    if (!session) return Failure(inet, errorText);
    const TWinInet::Handle connection(inet, inet.InternetConnectA(session.get(), host.c_str(), port, nullptr, nullptr,
                                                                  INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return Failure(inet, errorText);
    report(usConnected, length, 0);

    const std::string object = path.empty() ? std::string("/") : path;
    const TWinInet::Handle request(inet, inet.HttpOpenRequestA(connection.get(), "POST", object.c_str(), nullptr,
                                                               nullptr, nullptr,
                                                               kUploadFlags | (secure ? INTERNET_FLAG_SECURE : 0), 0));
    if (!request) return Failure(inet, errorText);
    inet.SetTimeouts(request.get(), timeout);
    const std::string contentType = "Content-Type: multipart/form-data; boundary=" + boundary;
    inet.HttpAddRequestHeadersA(request.get(), contentType.c_str(), static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD);
    if (!userName.empty() || !password.empty()) {
        const std::string authorization = "Authorization: Basic " + Base64EncodeString(userName + ":" + password);
        inet.HttpAddRequestHeadersA(request.get(), authorization.c_str(), static_cast<DWORD>(-1),
                                    HTTP_ADDREQ_FLAG_ADD);
    }
    if (!proxy.address.empty() && (!proxy.user.empty() || !proxy.password.empty())) {
        // The proxy gets the credentials with the request: a 407 is not
        // answered again once the body has gone out.
        const std::string authorization = "Proxy-Authorization: Basic " + Base64EncodeString(proxy.user + ":" + proxy.password);
        inet.HttpAddRequestHeadersA(request.get(), authorization.c_str(), static_cast<DWORD>(-1),
                                    HTTP_ADDREQ_FLAG_ADD);
        inet.InternetSetOptionA(request.get(), INTERNET_OPTION_PROXY_USERNAME, const_cast<char*>(proxy.user.c_str()),
                                static_cast<DWORD>(proxy.user.size() + 1));
        inet.InternetSetOptionA(request.get(), INTERNET_OPTION_PROXY_PASSWORD,
                                const_cast<char*>(proxy.password.c_str()),
                                static_cast<DWORD>(proxy.password.size() + 1));
    }

    INTERNET_BUFFERSA buffers{};
    buffers.dwStructSize = sizeof(buffers);
    buffers.dwBufferTotal = static_cast<DWORD>(body.size());
    const DWORD sendStart = GetTickCount();
    if (!inet.HttpSendRequestExA(request.get(), &buffers, nullptr, 0, 0)) return Failure(inet, errorText);
    int result = 0;
    for (size_t position = 0; position < body.size(); position += kWebWritePiece) {
        const DWORD count = static_cast<DWORD>(std::min(kWebWritePiece, body.size() - position));
        DWORD written = 0;
        if (!inet.InternetWriteFile(request.get(), body.data() + position, count, &written) || written != count) {
            result = Failure(inet, errorText);
            break;
        }
        report(usWritten, length, static_cast<int64_t>(std::min(position + kWebWritePiece, body.size())));
    }
    if (!inet.HttpEndRequestA(request.get(), nullptr, 0, 0) && result == 0) result = Failure(inet, errorText);
    if (result != 0) return result;

    const std::string status = inet.QueryInfo(request.get(), HTTP_QUERY_STATUS_CODE).value_or("");
    const bool numeric = !status.empty() && status.size() <= 9 &&
                         std::all_of(status.begin(), status.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!numeric) {
        errorText = "The server's answer has no valid status: \"" + status + "\"";
        return kNotANumber;
    }
    const int code = std::stoi(status);
    if (code == 0) {
        const uint32_t error = NoAnswerError(sendStart, timeout);
        errorText = WinInetErrorTableText(error);
        return static_cast<int>(error);
    }
    if (code >= 200 && code <= 299) return 0;
    errorText = inet.QueryInfo(request.get(), HTTP_QUERY_STATUS_TEXT).value_or("");
    if (errorText.empty()) errorText = GetWinInetErrorText(inet, static_cast<uint32_t>(code));
    return code;
}

int UploadFilesFTP(const std::string& host, const std::string& directory, const std::string& userName,
                   const std::string& password, uint16_t port, const std::vector<std::string>& filePaths,
                   const std::vector<std::string>& fileNames, const TUploadProgress& progress,
                   std::string& errorText, uint32_t timeout) {
    errorText.clear();
    if (filePaths.empty()) return 0;
    const TWinInet inet;
    if (!inet.Loaded()) return -1;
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

    const TWinInet::Handle session = OpenSession(inet, TakeProxy(), timeout);
    if (!session) return Failure(inet, errorText);
    constexpr bool kFTP = true;
    const TWinInet::Handle connection(inet, inet.InternetConnectA(session.get(), host.c_str(), port, userName.c_str(),
                                                                  password.c_str(), INTERNET_SERVICE_FTP,
                                                                  kFTPConnectFlags, 0));
    if (!connection) return Failure(inet, errorText, kFTP);
    report(usConnected, total, 0);

    std::string folder = directory;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    int64_t done = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!present[i]) continue;
        const std::string remote = folder + BareFileName(fileNames[i]);
        TWinInet::Handle file(inet, inet.FtpOpenFileA(connection.get(), remote.c_str(), GENERIC_WRITE,
                                                      FTP_TRANSFER_TYPE_BINARY, 0));
        if (!file) return Failure(inet, errorText, kFTP);
        const std::string& bytes = contents[i];
        for (size_t position = 0; position < bytes.size(); position += kWebWritePiece) {
            const DWORD piece = static_cast<DWORD>(std::min(kWebWritePiece, bytes.size() - position));
            DWORD written = 0;
            if (!inet.InternetWriteFile(file.get(), bytes.data() + position, piece, &written) || written != piece) {
                return Failure(inet, errorText, kFTP);
            }
            done += piece;
            report(usWritten, total, done);
        }
        // The server confirms the stored file only when the transfer closes.
        if (!file.Close()) return Failure(inet, errorText, kFTP);
    }
    return 0;
}

}  // namespace crashreport
