/*
 * Supplies process and machine facts: environment variables, UTC offset, file-time conversion,
 * computer name, system version and the module that holds this code. The flag behind IsIDEProcess
 * is set by ECoreStartUp and cleared by ECoreShutdown. Both run through coreUnit, so the flag is
 * false until InitializeECore has run.
 */
#include "crashreport/core/ECoreSystem.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/core/ECoreUnits.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

namespace crashreport {
namespace {

// File name of the development environment's executable.
constexpr std::string_view kIDEFileName = "BDS.EXE";

bool ideProcess = false;
TUnitLifetime coreUnit("ECore");

// Counts 100 ns units from 1601 for a SYSTEMTIME; a time that cannot be converted gives 0.
int64_t ToHundredNanoseconds(const SYSTEMTIME& time) {
    FILETIME file;
    if (!SystemTimeToFileTime(&time, &file)) return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
}

void ECoreStartUp() { ideProcess = IsIDEFileName(framework::WideToCp936(framework::ModuleFileName())); }

void ECoreShutdown() { ideProcess = false; }

}  // namespace

TDateTime FileTimeToDateTime(const FILETIME& time) {
    const uint64_t ticks = static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    // A day has 86,400 s × 10^7 = 864,000,000,000 ticks; subtracting 109205 moves day 0 from
    // 1601-01-01 to the epoch of TDateTime. Exactly one day of ticks gives 1 - 109205 = -109204.
    return static_cast<double>(ticks) / 864'000'000'000.0 - 109205.0;
}

std::string GetEnvVar(const std::string& name) {
    const std::wstring wideName = framework::Cp936ToWide(name);
    // The first attempt uses 1024 wide characters.
    std::wstring value(1024, L'\0');
    for (;;) {
        const DWORD length =
            GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        // Too small a buffer returns the size needed, terminator included.
        if (length < value.size()) {
            // On success the length excludes the terminator; an unset variable returns 0, which
            // gives "".
            value.resize(length);
            return framework::WideToCp936(value);
        }
        // The loop grows the buffer to the size asked for and tries again, and repeats if the
        // variable grew between calls.
        value.resize(length);
    }
}

std::string ExpandEnvVars(std::string_view text) { return ExpandVariables(text, GetEnvVar); }

int GetUTCOffsetMinutes() {
    SYSTEMTIME local;
    SYSTEMTIME universal;
    GetLocalTime(&local);
    GetSystemTime(&universal);
    // 600,000,000 units of 100 ns make one minute. The two clocks are read one after the other,
    // and rounding absorbs the small gap between them.
    constexpr double kMinute = 600'000'000.0;
    return static_cast<int>(
        std::lround((ToHundredNanoseconds(local) - ToHundredNanoseconds(universal)) / kMinute));
}

// With lround, a half hour rounds away from zero: +330 minutes gives 5.5, which becomes 6.
int GetUTCOffsetHours() { return static_cast<int>(std::lround(GetUTCOffsetMinutes() / 60.0)); }

std::string GetComputerNameSafe() {
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
    // On success `length` comes back as the count of characters without the terminator.
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buffer, &length)) return {};
    std::wstring name(buffer, length);
    for (wchar_t& c : name) {
        if (std::wstring_view(L"\"*/:<>?\\|").find(c) != std::wstring_view::npos) c = L'_';
    }
    // A character outside code page 936 comes back as "?", just as unfit.
    std::string result = framework::WideToCp936(name);
    std::replace(result.begin(), result.end(), '?', '_');
    return result;
}

bool IsVistaOrLater() {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    // Without a compatibility manifest newer systems report 6.2; that is
    // still "6 or later", which is all this test needs.
    if (!GetVersionExW(&version)) return false;
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 6;
}

// The address of a function compiled into this module identifies the module itself.
HMODULE ThisModule() { return framework::ModuleOfAddress(reinterpret_cast<const void*>(&ThisModule)); }

bool IsIDEProcess() { return ideProcess; }

bool IsIDEFileName(std::string_view fileName) {
    std::string name = ExtractFileName(fileName);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return name == kIDEFileName;
}

void InitializeECore() { coreUnit.Initialize(ECoreStartUp); }

void FinalizeECore() { coreUnit.Finalize(ECoreShutdown); }

}  // namespace crashreport
