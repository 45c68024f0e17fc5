#pragma once

#include <windows.h>
#include <wininet.h>

#include <utility>

namespace framework {

// The WinINet entry points of the HTTP and FTP clients, in one table. The
// program binds them by name at run time (SystemWinInet), so that WinINet
// stands in no import table and a program that may never send does not load
// it; a test hands the clients a table whose calls fail.
struct WinInetApi {
    decltype(&::InternetOpenW) InternetOpenW = nullptr;
    decltype(&::InternetConnectW) InternetConnectW = nullptr;
    decltype(&::InternetCloseHandle) InternetCloseHandle = nullptr;
    decltype(&::InternetSetOptionW) InternetSetOptionW = nullptr;
    decltype(&::InternetCrackUrlW) InternetCrackUrlW = nullptr;
    decltype(&::InternetCombineUrlW) InternetCombineUrlW = nullptr;
    decltype(&::HttpOpenRequestW) HttpOpenRequestW = nullptr;
    decltype(&::HttpSendRequestW) HttpSendRequestW = nullptr;
    decltype(&::HttpSendRequestExW) HttpSendRequestExW = nullptr;
    decltype(&::HttpEndRequestW) HttpEndRequestW = nullptr;
    decltype(&::HttpQueryInfoW) HttpQueryInfoW = nullptr;
    decltype(&::InternetWriteFile) InternetWriteFile = nullptr;
    decltype(&::InternetReadFile) InternetReadFile = nullptr;
    decltype(&::InternetQueryDataAvailable) InternetQueryDataAvailable = nullptr;
    decltype(&::FtpOpenFileW) FtpOpenFileW = nullptr;
    decltype(&::InternetGetLastResponseInfoW) InternetGetLastResponseInfoW = nullptr;
};

// The entry points of the system folder's wininet.dll, loaded on first use
// and kept for the life of the process; nullptr when the library or one of
// them is missing.
const WinInetApi* SystemWinInet();
// The same; throws Win32Error when WinINet is missing.
const WinInetApi& RequireSystemWinInet();

// Move-only owner of an internet handle, closed through the table that
// opened it.
class InternetHandle {
public:
    InternetHandle() = default;
    InternetHandle(const WinInetApi& api, HINTERNET handle) : api_(&api), handle_(handle) {}
    InternetHandle(InternetHandle&& other) noexcept : api_(other.api_), handle_(std::exchange(other.handle_, nullptr)) {}
    InternetHandle& operator=(InternetHandle&& other) noexcept;
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle();

    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // False when WinINet refused to close it; the handle is given up either
    // way.
    bool Close();

private:
    const WinInetApi* api_ = nullptr;
    HINTERNET handle_ = nullptr;
};

}  // namespace framework
