/*
 * Keeps the reporter's last own error under a reader/writer lock and announces each new one to the
 * debugger, and for send failures with the switch on, in a message box. Texts are code page 936
 * and widened for the wide Windows calls.
 */
#include "crashreport/core/ELastError.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/core/ECurrentException.h"
#include "framework/CodePage.h"
#include "framework/SlimLockHold.h"

#include <windows.h>

#include <iterator>

namespace crashreport {
namespace {

SRWLOCK lastErrorLock = SRWLOCK_INIT;
TRavelinLastError lastError;

}  // namespace

const char* ErrorCodeName(TRavelinErrorCode code) {
    // The names follow the enumeration's order; a value past the end gives ''.
    static constexpr const char* kNames[] = {
        "eeNone",           "eeShowError",       "eeLogError",     "eeEmailMAPIError", "eeEmailShellError",
        "eeEmailSMTPError", "eeWebHTTPError",    "eeWebHTTPSError", "eeWebFTPError",   "eeWebTrakerError",
    };
    const auto index = static_cast<size_t>(code);
    return index < std::size(kNames) ? kNames[index] : "";
}

std::string WarningLine(TRavelinErrorCode code, const void* exceptionAddress, const std::string& message) {
    return std::string("[WARNING] - Code: ") + ErrorCodeName(code) +
           " - Address: " + Hex8(reinterpret_cast<uintptr_t>(exceptionAddress)) + " - Message: \"" +
           message + "\"";
}

bool ShowsErrorBox(TRavelinErrorCode code, bool showSendErrors) {
    // Relies on the enumeration's order: SMTP through tracker spans the SMTP, HTTP, HTTPS, FTP and
    // tracker errors.
    return showSendErrors && code >= TRavelinErrorCode::eeEmailSMTPError && code <= TRavelinErrorCode::eeWebTrakerError;
}

void SetLastRavelinError(TRavelinErrorCode code, const std::string& message, bool showSendErrors) {
    {
        const framework::ExclusiveHold hold(lastErrorLock);
        lastError = {code, message};
    }
    // The hold has ended by now, so readers of the last error are not blocked by the debugger
    // output or while the modal box is open.
    OutputDebugStringW(framework::Cp936ToWide(WarningLine(code, CurrentException().Address, message)).c_str());
    if (ShowsErrorBox(code, showSendErrors)) {
        MessageBoxW(nullptr, framework::Cp936ToWide(message).c_str(), L"Error.",
                    MB_ICONHAND | MB_TASKMODAL | MB_TOPMOST | MB_SERVICE_NOTIFICATION);
    }
}

void ClearLastRavelinError() {
    const framework::ExclusiveHold hold(lastErrorLock);
    lastError = {};
}

TRavelinLastError GetLastRavelinError() {
    const framework::SharedHold hold(lastErrorLock);
    return lastError;
}

}  // namespace crashreport
