#pragma once

#include <cstdint>
#include <string>

// The crash reporter's own errors: the last one is kept process-wide so that
// the report and the caller can tell why showing, logging or sending failed.
namespace crashreport {

enum class TRavelinErrorCode : uint8_t {
    eeNone,
    eeShowError,
    eeLogError,
    eeEmailMAPIError,
    eeEmailShellError,
    eeEmailSMTPError,
    eeWebHTTPError,
    eeWebHTTPSError,
    eeWebFTPError,
    eeWebTrakerError,
};

// The enumeration name, e.g. "eeEmailSMTPError".
const char* ErrorCodeName(TRavelinErrorCode code);

struct TRavelinLastError {
    TRavelinErrorCode Code = TRavelinErrorCode::eeNone;
    std::string Message;
};

// The debugger line "[WARNING] - Code: <name> - Address: <8 hex digits> -
// Message: "<message>"".
std::string WarningLine(TRavelinErrorCode code, const void* exceptionAddress, const std::string& message);

// True for the errors of SMTP, web and tracker sending, which the send code
// shows to the user when its error switch (`showSendErrors`) is on.
bool ShowsErrorBox(TRavelinErrorCode code, bool showSendErrors);

// Keeps the error, writes WarningLine (with the current exception's address)
// to the debugger and, when ShowsErrorBox, shows the message in a box
// captioned "Error.".
void SetLastRavelinError(TRavelinErrorCode code, const std::string& message, bool showSendErrors = false);
void ClearLastRavelinError();
TRavelinLastError GetLastRavelinError();

}  // namespace crashreport
