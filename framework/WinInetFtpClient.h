#pragma once

#include "framework/HttpClient.h"
#include "framework/Win32Error.h"
#include "framework/WinInetApi.h"
#include "framework/WinInetSession.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace framework {

// A failed FTP call: what() names the call, the file on the server and the
// server's own reply to the call, or WinINet's text for the error when the
// server gave none.
class FtpError : public Win32Error {
public:
    FtpError(std::string_view call, const std::string& subject, DWORD code, std::string serverReply);
    // UTF-8; empty when the server gave none.
    const std::string& ServerReply() const { return serverReply_; }

private:
    std::string serverReply_;
};

// Stores files on an FTP server through WinINet, logged in, in passive mode
// and in binary, in a session of its own (through the proxy the settings
// name). Host, user, password and file names are 8-bit text in code page
// 936. Every failure throws FtpError.
class WinInetFtpClient {
public:
    WinInetFtpClient(const WinInetApi& api, const WinInetSessionSettings& settings, const HttpTimeouts& timeouts);

    // Logs in; empty credentials log in as "anonymous".
    void Connect(const std::string& host, uint16_t port, const HttpCredentials& credentials);
    // Stores `bytes` as `remoteName` in pieces of kHttpWritePiece, `onWritten`
    // after each with this file's bytes written so far. The server confirms
    // the file only when its transfer closes, which is part of the call.
    void Store(const std::string& remoteName, std::string_view bytes, const std::function<void(int64_t)>& onWritten);

private:
    [[noreturn]] void Fail(std::string_view call, const std::string& subject) const;

    const WinInetApi& api_;
    InternetHandle session_;
    InternetHandle connection_;
    std::string server_;  // "ftp://host:port", for error messages
};

}  // namespace framework
