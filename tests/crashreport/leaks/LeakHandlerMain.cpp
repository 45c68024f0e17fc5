// The leak program with the crash reporter and its central handler:
//   leak-program-handler.exe <folder>
// runs the storm, then the leaks and memory errors with the reporter started
// as a program starts it
// (no dialog, no sending, its log at <folder>\leaks.rvl, its temporary files
// in <folder>\temp) and shut down at the end of main; the leak report comes
// after every static object is gone, with the options as the program left
// them (it sets the report's e-mail address to leaks@aldenfor.test while it
// runs).
//   leak-program-handler.exe read <log file>
// prints each report of the log as the log's own parser reads it back,
// "report <i> <key>=<value>", the text with its line breaks as "\n".
#include "tests/crashreport/leaks/LeakScenario.h"

#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/handler/ECentralHandler.h"
#include "tests/crashreport/PrintLogReports.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Static storage without a destructor: the options are loaded again for the
// leak report, after the program's static objects are gone.
char logFile[MAX_PATH];

bool LeakReportOptions(crashreport::TRavelinModuleOptions& options) {
    using Values = crashreport::TRavelinOptionValues;
    options.SetDefaultOptions();
    options.SetActivate(true);
    options.Set(&Values::ExceptionDialogType, static_cast<uint8_t>(0));
    options.Set(&Values::OutputPath, std::string(logFile));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) return PrintLogReports(argv[2]);
    if (argc != 2) return 2;
    std::snprintf(logFile, sizeof logFile, "%s\\leaks.rvl", argv[1]);
    const std::string temp = std::string(argv[1]) + "\\temp";
    CreateDirectoryA(temp.c_str(), nullptr);
    SetEnvironmentVariableA("TMP", temp.c_str());
    SetEnvironmentVariableA("TEMP", temp.c_str());
    RunStorm();
    crashreport::InitializeExceptionLog({.loadOptions = LeakReportOptions});
    crashreport::InstallCentralHandler();
    crashreport::CurrentRavelinOptions().Set(&crashreport::TRavelinOptionValues::SMTPFrom,
                                             std::string("leaks@aldenfor.test"));
    RunLeaksAndErrors();
    crashreport::FinalizeExceptionLog();
    return 0;
}
