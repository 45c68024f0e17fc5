#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace framework {

// A failed Windows call, with the call's name, the subject it acted on (a
// file, a URL...) and the system's text for the error code. what() is UTF-8.
class Win32Error : public std::runtime_error {
public:
    Win32Error(std::string_view call, std::string_view subject, DWORD code = GetLastError());

    DWORD code() const { return code_; }

protected:
    // The same message with `text` in place of the system's.
    Win32Error(std::string_view call, std::string_view subject, DWORD code, std::string_view text);

private:
    DWORD code_;
};

// The system's English text for an error code, without trailing line breaks;
// WinINet's 12xxx codes come from wininet.dll's message table.
std::string SystemErrorText(DWORD code);

}  // namespace framework
