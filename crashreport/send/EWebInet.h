#pragma once

#include "framework/UniqueHandle.h"

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <optional>
#include <string>

// WinINet bound by name at run time: the crash reporter's web transport does
// not stand in the import table. Each user holds a TWinInet for as long as it
// calls WinINet; the system counts the loads, so several may live at once.
//
// HTTPS requests keep every certificate check of WinINet's: a server whose
// certificate is not trusted, not for its name, or out of date is refused
// before anything (credentials included) is sent, and the send fails with
// WinINet's text for it.
namespace crashreport {

// The pieces a request body or an uploaded file is written in: each is one
// InternetWriteFile and one progress event.
inline constexpr size_t kWebWritePiece = 64 * 1024;

class TWinInet {
public:
    // Loads "wininet.dll" and binds every routine; Loaded() is false when
    // the library or any one name is missing (the library is then released).
    TWinInet();

    bool Loaded() const { return loaded_; }

    decltype(&::InternetOpenA) InternetOpenA = nullptr;
    decltype(&::InternetConnectA) InternetConnectA = nullptr;
    decltype(&::HttpOpenRequestA) HttpOpenRequestA = nullptr;
    decltype(&::HttpAddRequestHeadersA) HttpAddRequestHeadersA = nullptr;
    decltype(&::HttpSendRequestA) HttpSendRequestA = nullptr;
    decltype(&::HttpSendRequestExA) HttpSendRequestExA = nullptr;
    decltype(&::InternetWriteFile) InternetWriteFile = nullptr;
    decltype(&::HttpEndRequestA) HttpEndRequestA = nullptr;
    decltype(&::HttpQueryInfoA) HttpQueryInfoA = nullptr;
    decltype(&::InternetCloseHandle) InternetCloseHandle = nullptr;
    decltype(&::InternetQueryOptionA) InternetQueryOptionA = nullptr;
    decltype(&::InternetSetOptionA) InternetSetOptionA = nullptr;
    decltype(&::FtpOpenFileA) FtpOpenFileA = nullptr;
    decltype(&::InternetGetLastResponseInfoA) InternetGetLastResponseInfoA = nullptr;
    decltype(&::InternetOpenUrlA) InternetOpenUrlA = nullptr;
    decltype(&::InternetReadFile) InternetReadFile = nullptr;
    decltype(&::InternetGetConnectedState) InternetGetConnectedState = nullptr;
    // A synchronous InternetReadFile returns only when its buffer is full:
    // the answer is read as it arrives, what is there at a time, so that a
    // body that trickles cannot hold a read past its deadline.
    decltype(&::InternetQueryDataAvailable) InternetQueryDataAvailable = nullptr;

    // A response header (HTTP_QUERY_*) of a request; none when WinINet has
    // no such header or the call fails.
    std::optional<std::string> QueryInfo(HINTERNET request, DWORD info) const;
    // Bounds connecting, sending and receiving on a session or a request.
    void SetTimeouts(HINTERNET handle, uint32_t milliseconds) const;

    // An internet handle closed through the bound InternetCloseHandle.
    class Handle {
    public:
        Handle() = default;
        Handle(const TWinInet& inet, HINTERNET handle) : inet_(&inet), handle_(handle) {}
        Handle(Handle&& other) noexcept : inet_(other.inet_), handle_(std::exchange(other.handle_, nullptr)) {}
        Handle& operator=(Handle&& other) noexcept;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle() { Close(); }

        HINTERNET get() const { return handle_; }
        explicit operator bool() const { return handle_ != nullptr; }
        // False when WinINet refused to close it.
        bool Close();

    private:
        const TWinInet* inet_ = nullptr;
        HINTERNET handle_ = nullptr;
    };

private:
    framework::UniqueModule library_;
    bool loaded_ = false;
};

// The text of a WinINet error: the English text of the code's table entry,
// or ''. For ERROR_INTERNET_EXTENDED_ERROR, and when `serverAnswered` (an FTP
// call, whose refusal is the server's own reply), the server's last reply on
// this thread comes first: for other errors it may be a stale reply to an
// earlier call.
std::string GetWinInetErrorText(const TWinInet& inet, uint32_t code, bool serverAnswered = false);
// GetLastError() after a failed WinINet call. Wine's WinINet reports a
// receive time-out as the socket's WSAETIMEDOUT; it is WinINet's own
// ERROR_INTERNET_TIMEOUT here, as Windows reports it.
uint32_t LastWinInetError();
// The error of a request that ended without any answer from the server
// (Wine's WinINet then reports success with status 0): a time-out when the
// wait since `sendStart` (GetTickCount) took `timeout`, else an answer that
// could not be read.
uint32_t NoAnswerError(uint32_t sendStart, uint32_t timeout);
// The table entry alone; '' for a code it does not hold.
std::string WinInetErrorTableText(uint32_t code);

}  // namespace crashreport
