#pragma once

#include "crashreport/core/ECoreOptions.h"

#include <windows.h>

#include <cstdint>
#include <exception>
#include <span>
#include <string>

// What the scenarios of handler_scenario share: the folder of the run, the
// events file the check scripts read, and the table of scenarios with the
// options each one reports with.
namespace scenario {

// The run's folder: its log is crash.rvl there, its events events.txt.
const std::string& Folder();
void SetFolder(std::string folder);

// Appends a line to <folder>\events.txt (opened and closed each time, so a
// line written just before the process ends is kept).
void Append(const std::string& line);
// The performance counter's microseconds (machine-wide).
std::string Microseconds();

// Options that send by HTTP to the upload address the check script serves
// (HANDLER_UPLOAD_URL), keeping the report's archive in the folder when that
// fails.
void SendToUpload(crashreport::TRavelinModuleOptions& options);

// Hands `exception` to the dispatcher as raised at `address`, on the
// calling thread; the handler's verdict.
bool Dispatch(const std::exception& exception, const void* address, uint8_t handledFlag = 0);

// A visible top-level window of this program with its own class.
HWND CreateScenarioWindow(const wchar_t* className, WNDPROC procedure, DWORD style);

struct TScenario {
    const char* Name;
    void (*Run)();
    // Changes the run's options from the scenario program's defaults; may be
    // null.
    void (*Options)(crashreport::TRavelinModuleOptions& options) = nullptr;
};

// The scenarios of one file (ScenarioEvents.cpp, ScenarioStorms.cpp).
std::span<const TScenario> EventScenarios();
std::span<const TScenario> StormScenarios();

// The scenario of that name among them; null when none.
const TScenario* FindScenario(const std::string& name);

}  // namespace scenario
