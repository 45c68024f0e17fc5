#pragma once

#include "crashreport/log/EReportFiles.h"
#include "crashreport/send/ESendServices.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Sending one report: the temporary files it needs, then the e-mail branch
// and the web branch as the options say, each under the program's action and
// error events, trying its roads in order (ERoadChoice.h) with the report's
// archive; then the outcome (ESendOutcome.h), and the temporary files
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
};

// Sends by e-mail and/or web as the options say, in `services`'
// surroundings; true when every branch that ran succeeded.
bool SendReportNow(const TSendReport& report, const TSendServices& services);

}  // namespace crashreport
