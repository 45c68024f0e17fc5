/*
 * Sends files over FTP through a WinINet table. The constructor opens a session and sets its
 * timeouts, Connect opens a passive-mode connection to one server, and Store writes one remote
 * file in pieces over that connection, so Connect must succeed before Store is called. Every
 * failure goes through Fail, which turns the thread's last error and the server's last reply into
 * an FtpError.
 */
#include "framework/WinInetFtpClient.h"

#include "framework/CodePage.h"

#include <algorithm>

namespace framework {

// The server's reply becomes the message text when there is one; otherwise the system's text for
// the code is used.
FtpError::FtpError(std::string_view call, const std::string& subject, DWORD code, std::string serverReply)
    : Win32Error(call, subject, code, serverReply.empty() ? SystemErrorText(code) : serverReply),
      serverReply_(std::move(serverReply)) {}

WinInetFtpClient::WinInetFtpClient(const WinInetApi& api, const WinInetSessionSettings& settings,
                                   const HttpTimeouts& timeouts)
    : api_(api), session_(OpenInternetSession(api, settings)) {
    SetInternetTimeouts(api_, session_.get(), timeouts, "FTP session");
}

void WinInetFtpClient::Fail(std::string_view call, const std::string& subject) const {
    // The error code is read first, before the reply query can overwrite it.
    const DWORD code = GetLastError();
    // The refusal is the server's reply, which WinINet keeps for this thread
    // only until its next exchange: it is taken at once.
    wchar_t reply[3000];
    DWORD error = 0;
    DWORD length = static_cast<DWORD>(std::size(reply));
    std::string serverReply;
    // A reply that fills the buffer completely may have been cut off, so it is dropped, as is an
    // empty one; the system's text is used instead.
    if (api_.InternetGetLastResponseInfoW(&error, reply, &length) && length > 0 && length < std::size(reply)) {
        serverReply = WideToUtf8(std::wstring_view(reply, length));
    }
    throw FtpError(call, subject, code, std::move(serverReply));
}

void WinInetFtpClient::Connect(const std::string& host, uint16_t port, const HttpCredentials& credentials) {
    server_ = "ftp://" + Cp936ToUtf8(host) + ":" + std::to_string(port);
    const std::wstring user = Cp936ToWide(credentials.UserName);
    const std::wstring password = Cp936ToWide(credentials.Password);
    // An empty user name or password is passed as nullptr, which lets WinINet apply its own
    // default login.
    connection_ = InternetHandle(api_, api_.InternetConnectW(session_.get(), Cp936ToWide(host).c_str(), port,
                                                             user.empty() ? nullptr : user.c_str(),
                                                             password.empty() ? nullptr : password.c_str(),
                                                             INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0));
    if (!connection_) Fail("InternetConnectW", server_);
}

void WinInetFtpClient::Store(const std::string& remoteName, std::string_view bytes,
                             const std::function<void(int64_t)>& onWritten) {
    const std::string subject = server_ + "/" + Cp936ToUtf8(remoteName);
    InternetHandle file(api_, api_.FtpOpenFileW(connection_.get(), Cp936ToWide(remoteName).c_str(), GENERIC_WRITE,
                                                FTP_TRANSFER_TYPE_BINARY, 0));
    if (!file) Fail("FtpOpenFileW", subject);
    // The file goes out in pieces of kHttpWritePiece bytes, with a shorter last piece; empty bytes
    // write nothing, so the remote file is only opened and closed.
    for (size_t position = 0; position < bytes.size(); position += kHttpWritePiece) {
        const auto piece = static_cast<DWORD>(std::min(kHttpWritePiece, bytes.size() - position));
        DWORD written = 0;
        // A write that takes fewer bytes than the piece also counts as a failure.
        if (!api_.InternetWriteFile(file.get(), bytes.data() + position, piece, &written) || written != piece) {
            Fail("InternetWriteFile", subject);
        }
        // onWritten gets the total number of bytes written so far, not the size of this piece.
        if (onWritten) onWritten(static_cast<int64_t>(position + piece));
    }
    // A failed close is reported like a failed write rather than being passed over by the
    // destructor.
    if (!file.Close()) Fail("InternetCloseHandle", subject);
}

}  // namespace framework
