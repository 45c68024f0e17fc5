#pragma once

#include "crashreport/core/ETextHelpers.h"

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

// Facts about the process and the machine that the crash reporter reads. All
// 8-bit text is code page 936; failures give '' or 0, never an exception.
namespace crashreport {

// Value of an environment variable, '' when it is not set.
std::string GetEnvVar(const std::string& name);
// `text` with every "%NAME%" replaced by the environment variable NAME
// (ExpandVariables with GetEnvVar).
std::string ExpandEnvVars(std::string_view text);
// How a text's "%NAME%" variables are expanded: ExpandEnvVars, or a
// report's own values before the environment's
// (TRavelinModuleOptions::ExpandText).
using TTextExpander = std::function<std::string(std::string_view text)>;

// A file time as a date-time in the same zone: FILETIME counts 100 ns from
// 1601-01-01, which is day -109205.
TDateTime FileTimeToDateTime(const FILETIME& time);

// Local time minus UTC, in whole minutes and in whole hours (rounded).
int GetUTCOffsetMinutes();
int GetUTCOffsetHours();

// The computer name with each of " * / : < > ? \ | turned into "_", so that
// it can stand in a file name.
std::string GetComputerNameSafe();

bool IsVistaOrLater();

// The module that holds the crash reporter's own code.
HMODULE ThisModule();

// True when the host executable is the development environment; set by the
// start-up of the reporter's core (InitializeECore), false before.
bool IsIDEProcess();
// The comparison behind IsIDEProcess: the bare file name, case-insensitive.
bool IsIDEFileName(std::string_view fileName);

// Start-up and shutdown of the reporter's core, run once each through the
// unit convention of ECoreUnits.h ("ECore.Init", "ECore.Done").
void InitializeECore();
void FinalizeECore();

}  // namespace crashreport
