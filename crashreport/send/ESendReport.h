#pragma once

#include "crashreport/log/EReportFiles.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Sending one report: the archive of its files, the e-mail branch (SMTP,
// Simple MAPI with the mailto command as its fallback) and the web branch
// (HTTP/HTTPS/FTP upload or a bug tracker), each under the program's action
// and error events, then the outcome: the result message, the clipboard
// copy and the kept archive of a failed send, and the temporary files
// deleted on every path.
//
// Every failure of a road becomes the library's last error
// (SetLastRavelinError) with its TRavelinErrorCode; nothing throws out of
// SendReportNow.
namespace crashreport {

class TRavelinModuleOptions;

// The program's event handlers that a send runs. Each may be empty.
struct TSendEvents {
    // Action events 4 and 5 frame the e-mail branch, 6 and 7 the web
    // branch; a handler clears `execute` to veto a branch at 4 or 6.
    std::function<void(uint8_t action, bool& execute)> ActionNotify;
    // Error events 5 (e-mail) and 7 (web) after a failed attempt; a handler
    // sets `retry` to run the branch again.
    std::function<void(uint8_t action, bool& retry)> ErrorNotify;
    // May change the list of files to attach.
    std::function<void(std::vector<std::string>& files)> AttachedFilesRequest;
    // Adds name=value fields to an HTTP upload.
    std::function<void(std::vector<std::string>& fields)> CustomWebFieldsRequest;
    // Runs `call` on the raising thread and waits for it; empty: runs it here.
    std::function<void(const std::function<void()>& call)> SyncWithRaisingThread;
};

// Everything a send reads: the options in force and the report as the
// handler of the exception built it.
struct TSendReport {
    const TRavelinModuleOptions* Options = nullptr;  // required
    TReportFileSettings Files;
    std::string ReportText;  // the whole report: clipboard, mailto body
    std::string SendText;    // the copy to send (the whole log when asked)
    std::string ExceptionClass;
    std::string ExceptionMessage;
    std::string ExceptionID;
    SYSTEMTIME ExceptionTime{};  // decorates the file names
    std::string ComputerName;
    bool ScreenshotTaken = false;
    bool PageCaptured = false;
    std::string LastHTMLPage;
    std::string LogPassword;  // deciphers the names of the XML log
    // The program's own file name as ResolveOutputPath places it: kept
    // archives go to its folder.
    std::string OutputPath;
    bool IsCGIApplication = false;
    bool IsGUIApplication = true;  // a program without windows gets no dialog
    // Set while the exception is handled on the raising thread itself.
    bool HandlingInSameThread = false;

    TSendEvents Events;
    // Opens the send-progress dialog for this report (when the options ask
    // for it) and returns once it is up; empty: no dialog.
    std::function<void(const TSendReport& report, bool centred)> ShowSendProgress;
    // Shows a message box; empty: MessageBoxW.
    std::function<void(const std::string& text, const std::string& caption, UINT flags)> ShowMessage;

    // Name servers for the mail exchangers; empty: the machine's.
    std::vector<std::string> DNSServers;
    uint32_t Timeout = 30000;  // of each network wait, in milliseconds
};

// Option bits read here.
namespace send_options {
inline constexpr uint16_t kShowSendDialog = 0x0001;
inline constexpr uint16_t kShowSendResult = 0x0002;
inline constexpr uint16_t kSendInBackground = 0x0080;
}  // namespace send_options
namespace handling_options {
inline constexpr uint16_t kCopyToClipboardOnFailure = 0x0010;
inline constexpr uint16_t kKeepArchiveOnFailure = 0x0020;
}  // namespace handling_options

// The result box's flags: information or error icon, task-modal, topmost,
// service notification.
inline constexpr UINT kSentMessageFlags = 0x242040;
inline constexpr UINT kFailedMessageFlags = 0x242010;

// Sends by e-mail and/or web as the options say; true when every branch
// that ran succeeded.
bool SendReportNow(const TSendReport& report);

// The text SetLastRavelinError gets for a failed upload: "<name> error code:
// <code>" followed by the missing library (code -1) or the error text.
std::string UploadErrorMessage(const std::string& name, int code, const std::string& errorText);
// The message of tracker result 2..7 with the tracker's error code and text.
std::string TrackerErrorMessage(const TRavelinModuleOptions& options, uint8_t result, uint32_t errorCode,
                                const std::string& errorText);

}  // namespace crashreport
